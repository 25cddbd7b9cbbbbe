/*
 * Checks a trimmed copy for blankness but passes on the text untrimmed, so its outer spaces and
 * line breaks survive.
 */
#include "ocr/CopyText.h"

#include "core/Localization.h"
#include "output/Output.h"
#include "output/Toast.h"

namespace vistrel {

bool copyShownText(const QString &text, const QString &copied)
{
    if (text.trimmed().isEmpty()) {
        Toast::show(L(QStringLiteral("没有可复制的文字")));
        return false;
    }
    Output::copyText(text);
    Toast::show(copied);
    return true;
}

} // namespace vistrel
