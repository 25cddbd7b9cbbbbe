#pragma once

#include "core/AIProvider.h"

#include <QString>

#include <functional>
#include <memory>

namespace vistrel {

class PrefStore;
class SecretStore;

// The AI service keys: one secret-store item per provider (account "aiKey", "aiKey.qwen",
// "aiKey.doubao", "aiKey.openai"), mirrored in a copy kept by this process so that reading
// a key never waits for the secret store. Keys never go into the preferences file, a log
// line or an error text.
//
// Older versions kept keys in the preferences file: load() moves such a key into the
// secret store and removes the file's copy only once the store confirmed the write.
class AIKeyStore {
public:
    AIKeyStore(PrefStore &prefs, std::shared_ptr<SecretStore> secrets);
    ~AIKeyStore();
    AIKeyStore(const AIKeyStore &) = delete;
    AIKeyStore &operator=(const AIKeyStore &) = delete;

    // Over PrefStore::shared() and the session's secret store under the service "Vistrel".
    static AIKeyStore &shared();
    static QString serviceName();
    // The desktop's secret store under serviceName(), with this program's failure text.
    static std::shared_ptr<SecretStore> defaultSecretStore();

    // Another secret store for the shared instance (tests keep their items apart this way).
    void setSecretStore(std::shared_ptr<SecretStore> secrets);

    // The account that holds a provider's key.
    static QString accountOf(AIProvider provider);

    // Callable from any thread.
    QString key(AIProvider provider) const;

    // Updates the process copy at once and writes the secret store (empty text deletes the
    // item). A copy left in the preferences file goes once the store has the new key (at
    // once when the key is removed): a failed write never loses the only stored copy. done
    // runs on the main thread with empty text on success, else the failure's description.
    // Callable from any thread.
    void setKey(AIProvider provider, const QString &key,
                std::function<void(QString error)> done = {});

    // Reads every provider's item into the process copy and moves keys left in the
    // preferences file. done runs on the main thread once every read and move has ended.
    // Failures are logged (never with a key); a provider whose item cannot be read keeps
    // the key found in the preferences file, if any.
    void load(std::function<void()> done = {});

    // The provider's key for a feature about to use it: read from the store again when the
    // last read failed (a keyring still locked when the program started), else the copy
    // at hand. done runs later on the main thread. Callable from any thread.
    void refresh(AIProvider provider, std::function<void(QString key)> done);

    // Whether the last call to the secret store failed: keys cannot be stored securely
    // now. Watchers run on the main thread when it changes. Main thread.
    bool storeFailing() const;
    int watchStore(std::function<void(bool failing)> watcher);
    void unwatchStore(int id);

private:
    struct Private;
    std::shared_ptr<Private> d_;
};

} // namespace vistrel
