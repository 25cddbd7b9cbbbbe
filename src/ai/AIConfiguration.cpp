/*
 * Takes the AI settings into one snapshot, at once or after a key store refresh.
 */
#include "ai/AIConfiguration.h"

#include "core/AIKeyStore.h"
#include "core/Prefs.h"

namespace vistrel::AIClient {

Configuration Configuration::current()
{
    Configuration config;
    config.provider = Prefs::aiProvider();
    config.key = Prefs::aiKey().trimmed();
    config.base = Prefs::aiBaseURL().trimmed();
    config.model = Prefs::aiModel().trimmed();
    return config;
}

void Configuration::fetch(std::function<void(Configuration)> done)
{
    // The snapshot is taken inside the callback, so settings changed during the refresh are
    // included.
    AIKeyStore::shared().refresh(Prefs::aiProvider(),
                                 [done = std::move(done)](const QString &) { done(current()); });
}

} // namespace vistrel::AIClient
