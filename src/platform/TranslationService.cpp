#include "platform/TranslationService.h"

#include <mutex>

namespace vistrel {

namespace {
std::mutex sharedLock;
std::shared_ptr<TranslationService> sharedService;
} // namespace

std::shared_ptr<TranslationService> TranslationService::shared()
{
    std::lock_guard lock(sharedLock);
    return sharedService;
}

void TranslationService::setShared(std::shared_ptr<TranslationService> service)
{
    std::lock_guard lock(sharedLock);
    sharedService = std::move(service);
}

} // namespace vistrel
