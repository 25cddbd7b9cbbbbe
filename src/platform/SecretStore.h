#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vistrel {

// The outcome of reading one secret.
struct SecretRead {
    enum class Status { found, missing, failed };
    Status status = Status::missing;
    QString secret; // set when found
    QString error;  // set when failed; never contains a secret
};

// The desktop's store of secrets (passwords, API keys), one item per account under the
// service name the store was made for. Every call is asynchronous: call it on the main
// thread; the completion runs later on the main thread. Calls are carried out in the order
// they were made. A store never falls back to keeping a secret in the clear.
class SecretStore {
public:
    using ReadDone = std::function<void(const SecretRead &result)>;
    // Empty text on success, else a description of the failure.
    using Done = std::function<void(const QString &error)>;

    virtual ~SecretStore() = default;

    virtual void read(const QString &account, ReadDone done) = 0;
    // Adds the item or replaces its secret.
    virtual void write(const QString &account, const QString &secret, Done done) = 0;
    // Removing an item that does not exist succeeds.
    virtual void remove(const QString &account, Done done) = 0;

    // The session's Secret Service (GNOME Keyring, KWallet) under the given service name;
    // unreachable is the failure text when the service gives no reason of its own.
    static std::shared_ptr<SecretStore> createDefault(const QString &service,
                                                      const QString &unreachable);
};

} // namespace vistrel
