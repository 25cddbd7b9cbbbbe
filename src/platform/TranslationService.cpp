/*
 * Hands out and replaces the process-wide translation service; both static functions work on the
 * same file-local holder, `installed`.
 */
#include "platform/TranslationService.h"

#include "platform/SharedInstance.h"

namespace vistrel {

namespace {
SharedInstance<TranslationService> installed;
} // namespace

std::shared_ptr<TranslationService> TranslationService::shared()
{
    return installed.get();
}

void TranslationService::setShared(std::shared_ptr<TranslationService> service)
{
    installed.set(std::move(service));
}

} // namespace vistrel
