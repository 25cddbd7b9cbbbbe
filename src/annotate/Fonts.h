#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vistrel {

// A font maker: gives the font at a size, or nothing when the font cannot be made.
using FontMaker = std::function<std::optional<QFont>(qreal size)>;

// One selectable annotation font.
struct FontChoice {
    QString name; // localized display name
    FontMaker font;
};

// The annotation fonts. Sizes are in points, which are the units of the y-up
// user space the annotations draw in: a font of size 26 has an em of 26 user units. The
// size travels in QFont::pointSizeF(); Qt's own text drawing would read it as typographic
// points, so widgets that show these fonts through Qt use forQtText().
class Fonts {
public:
    // Registers every .ttf and .otf file (extension in any case) of the application's
    // Fonts folder for this process. Call once at launch, before the first use of all().
    static void registerBundled();
    // The application's Fonts folder: resources/Fonts next to the executable, else the one
    // in the source tree; empty when neither exists.
    static QString bundledFolder();
    // Registers the font files of one folder; returns the file names it tried, in order.
    // Missing folders and failed registrations are ignored silently.
    static QStringList registerFolder(const QString &folder);

    // The selectable fonts: the candidates that can be made on this system, in table order.
    // Built once per process.
    static const QList<FontChoice> &all();
    // The font of a choice at a size; the index is clamped into all(). Never fails: a
    // choice that cannot be made at that size, or an empty list, gives the bold system
    // font. Cached per index and size.
    static QFont font(qint64 index, qreal size);

    // One candidate of the list: its untranslated key and its maker.
    struct Candidate {
        QString key;
        FontMaker make;
    };
    static QList<Candidate> candidates();
    // Keeps the candidates whose maker gives a font at size 20, named through L().
    static QList<FontChoice> choose(const QList<Candidate> &candidates);

    // "Noto Sans SC" at weight 900, only when that family really resolves.
    static std::optional<QFont> notoBlack(qreal size);
    // "Noto Sans CJK SC" at a weight (the nearest one installed), only when it resolves.
    static std::optional<QFont> notoCjk(QFont::Weight weight, qreal size);
    // The font with this PostScript name (looked up through fontconfig), only when it is
    // installed or registered. Characters it lacks are taken from the fallback families, in
    // order, before the system's own substitutes.
    static FontMaker named(const QString &postScriptName, const QStringList &fallbacks = {});
    // The font of the first maker that gives one.
    static FontMaker firstOf(const QList<FontMaker> &makers);
    static QFont boldSystemFont(qreal size);

    // A text that tells fonts apart (family, style, weight, slant), without the size.
    static QString identity(const QFont &font);
    // The same font for Qt's text engine: pixel size = the design size.
    static QFont forQtText(const QFont &font);
};

// The shortest decimal form of a number that still shows a fractional digit ("26.0",
// "16.8"), the way sizes appear in cache keys.
QString decimalText(double value);

} // namespace vistrel
