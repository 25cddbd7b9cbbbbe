#pragma once

#include "hud/SymbolIcons.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace vistrel {

// The pill button of the AI window, drawn completely by itself: a capsule (or a rounded
// rectangle of `radius`) with an optional symbol left of its text. A normal chip can be
// "on" (the selected look of presets and compare chips); a primary chip is filled with the
// accent colour.
class AIChip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { normal, primary };

    AIChip(const QString &text, const SymbolName &icon, Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return kind_; }
    bool isOn() const { return on_; }
    void setOn(bool on);
    bool hover() const { return hover_; }
    const SymbolName &icon() const { return icon_; }
    // 0 draws a capsule (half the height).
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal fontSize() const { return fontSize_; }
    void setFontSize(qreal size);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The font and colour of the text as drawn now.
    QFont font() const;
    QColor contentColor() const;
    QColor fillColor() const;
    // The width the window gives a text chip: its text, the icon and 28 points of margins.
    int preferredWidth() const;
    // The preferred width; the height is a default that the window sets for each row.
    QSize sizeHint() const override;

    // A chip asks for a menu with a right click (the save chip offers "save as" there).
Q_SIGNALS:
    void contextRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Kind kind_;
    bool on_ = false;
    bool hover_ = false;
    SymbolName icon_;
    qreal radius_ = 0;
    qreal fontSize_ = 13;
    int tag_ = 0;
};

} // namespace vistrel
