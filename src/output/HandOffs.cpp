#include "output/HandOffs.h"

namespace vistrel {

namespace {
HandOffs::RecognizeText &recognizer()
{
    static HandOffs::RecognizeText handler;
    return handler;
}

HandOffs::EditWithAI &aiEditor()
{
    static HandOffs::EditWithAI handler;
    return handler;
}
} // namespace

void HandOffs::setRecognizeText(RecognizeText handler)
{
    recognizer() = std::move(handler);
}

void HandOffs::setEditWithAI(EditWithAI handler)
{
    aiEditor() = std::move(handler);
}

bool HandOffs::canRecognizeText()
{
    return bool(recognizer());
}

bool HandOffs::canEditWithAI()
{
    return bool(aiEditor());
}

void HandOffs::recognizeText(const QImage &image)
{
    // A copy, so a handler that replaces itself while it runs cannot pull the rug.
    if (RecognizeText handler = recognizer())
        handler(image);
}

void HandOffs::editWithAI(const QImage &image, qreal scale)
{
    if (EditWithAI handler = aiEditor())
        handler(image, scale);
}

} // namespace vistrel
