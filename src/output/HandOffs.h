#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

namespace vistrel {

// Places a finished image can be handed to besides the clipboard and files. The features
// that take them fill in their entry at start-up once they exist (pins, the device-frame
// window, text recognition, translation, the AI image window). While an entry is missing,
// whatever offers it stays off: the overlay's button for it is disabled and a capture
// started for it is refused, and pins and the device-frame window hide the matching item,
// so no control does nothing. An empty function takes a hand-off away again. Main thread.
struct HandOffs {
    // A floating pinned copy; `at` is the selection in global points (origin bottom left).
    std::function<void(const QImage &image, qreal scale, const QRectF &at)> pin;
    // The text-recognition window (pixels only).
    std::function<void(const QImage &image)> recognize;
    // The translation window.
    std::function<void(const QImage &image)> translate;
    // The device-frame window; `scale` is pixels per point.
    std::function<void(const QImage &image, qreal scale)> shell;
    // The AI image window on an image with its scale, without a prompt and without
    // starting a run.
    std::function<void(const QImage &image, qreal scale)> editWithAI;
    // The AI image window with a starting prompt; with `autoRun` it starts generating at
    // once when a key is set (the overlay's AI bar).
    std::function<void(const QImage &image, qreal scale, const QString &prompt, bool autoRun)>
        editWithAIPrompt;
    // The AI layer split of an image with the current AI settings (asks for the mode
    // first).
    std::function<void(const QImage &image)> splitLayers;

    // Opens the capture overlay so that the user picks the region to record (the
    // recorder's toggle when nothing records). Installed by the application.
    std::function<void()> pickRegionToRecord;

    static HandOffs &shared();
};

} // namespace vistrel
