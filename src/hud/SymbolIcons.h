#pragma once

#include "hud/TemplateIcon.h"

#include <QString>
#include <QStringList>

#include <cstddef>

namespace vistrel {

// The name of an icon of the symbol table below. Write names as literals with the _sym
// suffix ("pin"_sym), so every name the program uses can be found in the sources and is
// checked against the table by a test; fromString() is for names that come from data.
class SymbolName {
public:
    SymbolName() = default;
    static SymbolName fromString(const QString &name) { return SymbolName(name); }
    const QString &toString() const { return name_; }
    bool operator==(const SymbolName &) const = default;

private:
    explicit SymbolName(QString name) : name_(std::move(name)) {}
    QString name_;
    friend SymbolName operator""_sym(const char *text, std::size_t length);
};

inline SymbolName operator""_sym(const char *text, std::size_t length)
{
    return SymbolName(QString::fromLatin1(text, qsizetype(length)));
}

enum class SymbolWeight { Regular, Semibold };

// The program's one table of symbol icons: every button, menu item and chip that shows a
// symbol by name takes it from here. The icons are our own line drawings on a 20-unit grid.
class SymbolIcons {
public:
    static bool contains(const SymbolName &name);

    // The icon for a symbol at a text size of `pointSize` points (the icon box is a little
    // larger than the text size, as symbols sit beside text of that size); a null icon when
    // the table has no such name.
    static TemplateIcon icon(const SymbolName &name, qreal pointSize,
                             SymbolWeight weight = SymbolWeight::Regular);

    // Every name in the table, in table order.
    static QStringList names();

    // The side of the square icon box for a text size, in points.
    static qreal boxSide(qreal pointSize) { return pointSize * 1.2; }
};

} // namespace vistrel
