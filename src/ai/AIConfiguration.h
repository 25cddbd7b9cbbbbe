#pragma once

#include "core/AIProvider.h"

#include <QString>

#include <functional>

namespace vistrel::AIClient {

// The settings of one AI request, taken once when a run starts and passed by value, so that
// later edits of the settings do not change a run under way.
struct Configuration {
    AIProvider provider = AIProvider::gemini;
    QString key;   // the user's API key for that service
    QString base;  // scheme, host and an optional path prefix
    QString model; // model identifier

    // A snapshot of the current settings (the selected provider with its key, base address
    // and model; an empty stored base or model reads as the provider's default), each text
    // trimmed of surrounding blanks and line breaks. Nothing else is checked here: an empty
    // key, base or model is passed on as it is. Main thread.
    static Configuration current();

    // current(), with the key read from the secret store again first when reading it at the
    // start failed (a keyring that was still locked). done runs later on the main thread.
    static void fetch(std::function<void(Configuration)> done);
};

} // namespace vistrel::AIClient
