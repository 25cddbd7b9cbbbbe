/*
 * Turns the reason a capture ended into the text and duration of its confirmation toast, with a
 * longer time wherever a reason is told.
 */
#include "longshot/LongShotEnd.h"

#include "core/Localization.h"
#include "output/Toast.h"

namespace vistrel {

LongShotEndToast copiedToast(LongShotEnd end)
{
    // A reason is a sentence more to read than the plain confirmation: it stands longer.
    constexpr double kReasonSeconds = 3;
    switch (end) {
    case LongShotEnd::NoScroll:
        return {L(QStringLiteral("长截图已结束：页面没有滚动，只截到一屏，已复制到剪贴板")),
                kReasonSeconds};
    case LongShotEnd::NotJoined:
        return {
            L(QStringLiteral("长截图已结束：画面变了，但接不上第一屏，只有一屏，已复制到剪贴板")),
            kReasonSeconds};
    case LongShotEnd::StitchStopped:
        return {L(QStringLiteral("长截图已复制到剪贴板：图片只到拼接中断的地方")), kReasonSeconds};
    case LongShotEnd::TimeLimit:
        return {L(QStringLiteral("长截图已结束：自动滚动已满 2 分钟，图片已复制到剪贴板")),
                kReasonSeconds};
    case LongShotEnd::MaxLength:
        return {L(QStringLiteral("长截图已结束：已达到最大长度，图片已复制到剪贴板")),
                kReasonSeconds};
    // Both leave the switch for the plain confirmation below. The switch has no default label, so
    // a compiler that warns about unhandled enumerators can point out a reason added later.
    case LongShotEnd::Finished:
    case LongShotEnd::PageEnd:
        break;
    }
    return {L(QStringLiteral("长截图已复制到剪贴板")), Toast::defaultSeconds};
}

} // namespace vistrel
