#include "gfx/PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace vistrel {

void showPlain(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // "<p>…</p>" with every special character escaped and line breaks kept.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace vistrel
