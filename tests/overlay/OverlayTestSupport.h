#pragma once

#include "overlay/CaptureSession.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

namespace vistrel::test {

// Whether every overlay of the session is on screen (mapped and exposed).
inline bool overlaysShown(const CaptureSession *session)
{
    if (!session || session->windows().isEmpty())
        return false;
    for (const OverlayWindow *window : session->windows()) {
        if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
            return false;
    }
    return true;
}

// Starts a capture and waits until its overlays are up and one holds the keyboard.
inline CaptureSession *startAndWait(CaptureIntent intent = CaptureIntent::normal,
                                    Preselect preselect = Preselect::none(),
                                    std::optional<Board> board = std::nullopt)
{
    CaptureSession::start(intent, preselect, board);
    if (!waitUntil([] {
            const CaptureSession *s = CaptureSession::current();
            return overlaysShown(s) && s->focusedView() &&
                   s->windows()[s->views().indexOf(s->focusedView())]->hasKeyboardGrab();
        }))
        return nullptr;
    return CaptureSession::current();
}

inline bool waitForEnd(int timeoutMs = 10000)
{
    return waitUntil([] { return CaptureSession::current() == nullptr; }, timeoutMs);
}

} // namespace vistrel::test
