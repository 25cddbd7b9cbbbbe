/*
 * Implements the secret store over a hash from account to secret; each operation calls its
 * callback before returning, so results arrive synchronously and nothing outlives the object.
 */
#pragma once

#include "platform/SecretStore.h"

#include <QHash>

namespace vistrel::test {

// Keeps this program's keys in memory, apart from any other test's keyring items.
class MemorySecretStore : public SecretStore {
public:
    void read(const QString &account, ReadDone done) override
    {
        SecretRead result;
        // Checking for the key keeps a stored empty secret distinct from a missing account.
        if (items_.contains(account)) {
            result.status = SecretRead::Status::found;
            result.secret = items_.value(account);
        }
        done(result);
    }
    void write(const QString &account, const QString &secret, Done done) override
    {
        items_.insert(account, secret);
        done({});
    }
    void remove(const QString &account, Done done) override
    {
        items_.remove(account);
        done({});
    }

private:
    QHash<QString, QString> items_;
};

} // namespace vistrel::test
