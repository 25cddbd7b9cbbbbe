#pragma once

#include "platform/SecretStore.h"

#include <memory>

namespace vistrel {

// SecretStore over QtKeychain, which talks to the session's Secret Service. The plaintext
// fallback of QtKeychain stays off: without a reachable secret service every call fails.
class KeychainSecretStore final : public SecretStore {
public:
    // unreachable: the failure text when the service gives no reason of its own.
    KeychainSecretStore(const QString &service, const QString &unreachable);
    ~KeychainSecretStore() override;

    void read(const QString &account, ReadDone done) override;
    void write(const QString &account, const QString &secret, Done done) override;
    void remove(const QString &account, Done done) override;

    // How long the secret service has to answer a sign of life before the jobs waiting
    // for it fail.
    static constexpr int probeTimeoutMs = 3000;

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

} // namespace vistrel
