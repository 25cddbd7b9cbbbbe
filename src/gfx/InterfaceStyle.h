#pragma once

#include <QProxyStyle>

namespace vistrel {

// The program's widget style: the desktop's own, except that every push button keeps a
// margin of at least buttonTextMargin on each side of its text, in every language (the
// default style leaves about 4 pixels, so long Japanese and English titles touch the frame).
class InterfaceStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int buttonTextMargin = 12;

    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override;

    // Makes it the application's style. Call once, right after the application object
    // exists and before any widget is made.
    static void install();
};

} // namespace vistrel
