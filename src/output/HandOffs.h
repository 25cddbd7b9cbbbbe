#pragma once

#include <QImage>

#include <functional>

namespace vistrel {

// Places a finished image can be handed to besides the clipboard and files, filled in by the
// features that take them (text recognition, the AI image window) when they start. Windows
// that offer these hand-offs (pins, the shell window) show the matching item only while the
// feature is there. Main thread.
class HandOffs {
public:
    // Reads the text of an image (pixels only).
    using RecognizeText = std::function<void(const QImage &image)>;
    // Opens the AI image window on an image with its scale (pixels per point), without a
    // prompt and without starting a run.
    using EditWithAI = std::function<void(const QImage &image, qreal scale)>;

    // An empty function takes the hand-off away again.
    static void setRecognizeText(RecognizeText handler);
    static void setEditWithAI(EditWithAI handler);

    static bool canRecognizeText();
    static bool canEditWithAI();

    // Do nothing when no feature has registered.
    static void recognizeText(const QImage &image);
    static void editWithAI(const QImage &image, qreal scale);
};

} // namespace vistrel
