#include "platform/TextRecognizer.h"

#include <mutex>

namespace vistrel {

namespace {
std::mutex sharedLock;
std::shared_ptr<TextRecognizer> sharedRecognizer;
} // namespace

std::shared_ptr<TextRecognizer> TextRecognizer::shared()
{
    std::lock_guard lock(sharedLock);
    return sharedRecognizer;
}

void TextRecognizer::setShared(std::shared_ptr<TextRecognizer> recognizer)
{
    std::lock_guard lock(sharedLock);
    sharedRecognizer = std::move(recognizer);
}

} // namespace vistrel
