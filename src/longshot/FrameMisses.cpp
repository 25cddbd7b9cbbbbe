/*
 * Keeps the latest reason a step gave no frame and words it for the user, during the capture or
 * after an empty end.
 */
#include "longshot/FrameMisses.h"

#include "core/Localization.h"
#include "output/Toast.h"

namespace vistrel {

namespace {

// Refusals in a row for want of a repaint before the user is told (each waits 1.5 s).
constexpr int kNoRepaintToTell = 2;

} // namespace

QString FrameMisses::missed(Why why)
{
    any_ = true;
    last_ = why;
    if (why != Why::NoRepaint)
        return {};
    // Testing for equality keeps the notice to one showing: the count goes 1 (silent), 2 (told), 3
    // and up (silent) until taken() sets it back to 0.
    if (++noRepaintRun_ != kNoRepaintToTell)
        return {};
    return L(QStringLiteral("贴图等窗口让开后，下面的画面没有重画，截不到图：请把它们移出区域"));
}

void FrameMisses::taken()
{
    any_ = false;
    noRepaintRun_ = 0;
}

LongShotEndToast FrameMisses::nothingCaptured() const
{
    if (!any_)
        return {L(QStringLiteral("没有截到内容")), Toast::defaultSeconds};
    switch (last_) {
    case Why::NoRepaint:
        return {L(QStringLiteral("没有截到内容：贴图等窗口让开后，下面的画面一直没有重画")),
                kNoticeSeconds};
    case Why::PointerOnOwn:
        return {L(QStringLiteral("没有截到内容：鼠标一直停在区域上方的贴图或工具栏上")),
                kNoticeSeconds};
    case Why::GrabFailed:
        break;
    }
    return {L(QStringLiteral("没有截到内容：截取屏幕失败")), kNoticeSeconds};
}

} // namespace vistrel
