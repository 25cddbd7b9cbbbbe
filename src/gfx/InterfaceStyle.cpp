#include "gfx/InterfaceStyle.h"

#include <QApplication>
#include <QStyleOptionButton>

#include <algorithm>

namespace vistrel {

QSize InterfaceStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                       const QSize &contents, const QWidget *widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_PushButton)
        return size;
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    // `contents` is the text (and icon) the button shows; buttons without text keep
    // their size.
    if (button && !button->text.isEmpty())
        size.setWidth(std::max(size.width(), contents.width() + 2 * buttonTextMargin));
    return size;
}

void InterfaceStyle::install()
{
    if (!qobject_cast<InterfaceStyle *>(QApplication::style()))
        QApplication::setStyle(new InterfaceStyle);
}

} // namespace vistrel
