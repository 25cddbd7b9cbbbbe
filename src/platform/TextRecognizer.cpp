/*
 * Hands out and replaces the process-wide recognizer; both static functions go through the one
 * file-local holder `installed`.
 */
#include "platform/TextRecognizer.h"

#include "platform/SharedInstance.h"

namespace vistrel {

namespace {
SharedInstance<TextRecognizer> installed;
} // namespace

std::shared_ptr<TextRecognizer> TextRecognizer::shared()
{
    return installed.get();
}

void TextRecognizer::setShared(std::shared_ptr<TextRecognizer> recognizer)
{
    installed.set(std::move(recognizer));
}

} // namespace vistrel
