#pragma once

#include "annotate/Vocabulary.h"
#include "hud/HudButton.h"

#include <QColor>

namespace vistrel {

// A text-style choice showing the style's localized name: in the interface font on a flat
// chip (plain), or drawn in the style itself on a grey chip, in the chip's colour.
class StyleChip : public HudButton {
    Q_OBJECT
public:
    explicit StyleChip(TextStyle style, QWidget *parent = nullptr);

    TextStyle style() const { return style_; }

    QColor color() const { return color_; }
    void setColor(const QColor &color);

    bool isPlain() const { return plain_; }
    void setPlain(bool plain);

    // The chip's width for a style name: 13 points per character plus 14, at least 40.
    static int widthFor(const QString &name);
    // The width a plain chip needs to show the name whole, in its bolder "on" look.
    static qreal plainWidthFor(const QString &name);
    // The font of a plain chip's name.
    static QFont plainFont(bool on);

    // The colour the styled look writes the name in: the chip's colour, except that white
    // and near-white (light with a blue component above 0.8) would vanish on the light
    // styles, so they take the first palette colour.
    static QColor styledTextColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintPlain(QPainter &p);
    void paintStyled();

    TextStyle style_;
    QString name_;
    QColor color_;
    bool plain_ = false;
};

} // namespace vistrel
