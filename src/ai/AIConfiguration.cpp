#include "ai/AIConfiguration.h"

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

} // namespace vistrel::AIClient
