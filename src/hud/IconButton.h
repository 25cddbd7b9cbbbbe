#pragma once

#include "hud/HudButton.h"
#include "hud/SymbolIcons.h"
#include "hud/TemplateIcon.h"

#include <QColor>
#include <QImage>

namespace vistrel {

// A square button of the heads-up bars showing a symbol or a drawn template icon. It is
// tinted with `tint` when off; when on it shows the icon in white on the accent blue.
class IconButton : public HudButton {
    Q_OBJECT
public:
    // A symbol of the symbol table at `pointSize`. A name the table does not know shows
    // the first character of `tip` instead.
    IconButton(const SymbolName &symbol, const QString &tip, int size = 32, qreal pointSize = 15,
               QWidget *parent = nullptr);
    // A drawn icon (ToolIcons) at its own size.
    IconButton(const TemplateIcon &image, const QString &tip, int size = 32,
               QWidget *parent = nullptr);

    QColor tint() const { return tint_; }
    void setTint(const QColor &tint);

    // The whole button's opacity (bars dim unavailable actions this way), 0 … 1.
    qreal alphaValue() const { return alpha_; }
    void setAlphaValue(qreal alpha);

    // The stand-in text shown when the symbol is unknown; empty when an icon is shown.
    QString fallbackTitle() const { return fallback_; }
    const TemplateIcon &image() const { return icon_; }

    // The colour the icon is drawn in now (white when on, else the tint).
    QColor contentColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void onStateChanged() override;

private:
    void setUp(const QString &tip);

    TemplateIcon icon_;
    QString fallback_;
    QColor tint_;
    qreal alpha_ = 1.0;
    QImage cache_;
    QRgb cacheColor_ = 0;
};

} // namespace vistrel
