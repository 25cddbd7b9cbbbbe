#include "core/AIKeyStore.h"

#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/PrefCodecs.h"
#include "core/Prefs.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <mutex>

namespace vistrel {

namespace {

void onMainThread(std::function<void()> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Error texts come from the secret service; make sure none can carry the key back out.
QString withoutSecret(QString text, const QString &secret)
{
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("•••"));
    return text;
}

} // namespace

struct AIKeyStore::Private {
    PrefStore &prefs;

    mutable std::mutex mutex; // guards secrets and keys
    std::shared_ptr<SecretStore> secrets;
    struct Entry {
        QString key;
        quint64 writes = 0;      // counts setKey calls, so a slower load never undoes one
        bool readFailed = false; // the last read of the store failed: read again when needed
    };
    QHash<QString, Entry> keys;

    // Main thread only.
    bool failing = false; // the last call to the store failed
    int nextWatch = 0;
    QHash<int, std::function<void(bool)>> watchers;

    // Notes the outcome of a call to the store; main thread.
    void storeAnswered(bool ok)
    {
        if (failing == ok) {
            failing = !ok;
            const auto current = watchers;
            for (const auto &watcher : current)
                watcher(failing);
        }
    }

    void setReadFailed(const QString &account, bool failed)
    {
        std::lock_guard lock(mutex);
        keys[account].readFailed = failed;
    }

    explicit Private(PrefStore &store) : prefs(store) {}

    std::shared_ptr<SecretStore> secretStore() const
    {
        std::lock_guard lock(mutex);
        return secrets;
    }

    quint64 writesOf(const QString &account) const
    {
        std::lock_guard lock(mutex);
        return keys.value(account).writes;
    }

    // Takes a loaded key unless setKey changed the account since the load began.
    bool adopt(const QString &account, quint64 writesAtStart, const QString &key)
    {
        std::lock_guard lock(mutex);
        Entry &entry = keys[account];
        if (entry.writes != writesAtStart)
            return false;
        entry.key = key;
        return true;
    }

    void loaded(const QString &account, quint64 writesAtStart, const SecretRead &read,
                const std::function<void()> &finished);
};

void AIKeyStore::Private::loaded(const QString &account, quint64 writesAtStart,
                                 const SecretRead &read, const std::function<void()> &finished)
{
    const QString plain = typedText(prefs.value(account)).value_or(QString());
    storeAnswered(read.status != SecretRead::Status::failed);
    setReadFailed(account, read.status == SecretRead::Status::failed);

    if (read.status == SecretRead::Status::failed) {
        PerfMonitor::log(QStringLiteral("读取 AI 密钥失败（%1）：%2")
                             .arg(account, withoutSecret(read.error, plain)));
        // The file's copy, if any, stays where it is and is used for this session.
        adopt(account, writesAtStart, plain);
        finished();
        return;
    }

    if (read.status == SecretRead::Status::found && !read.secret.isEmpty()) {
        if (adopt(account, writesAtStart, read.secret) && !plain.isEmpty()) {
            // The secret store's key is the one in use; a copy in the clear is only a risk.
            prefs.remove(account);
            PerfMonitor::log(
                QStringLiteral("已删除偏好设置中残留的 AI 密钥副本（%1）").arg(account));
        }
        finished();
        return;
    }

    if (plain.isEmpty()) {
        adopt(account, writesAtStart, QString());
        finished();
        return;
    }
    if (!adopt(account, writesAtStart, plain)) {
        // A key set meanwhile replaced this one and removed the file's copy.
        finished();
        return;
    }

    // A key from an older version: move it, and drop the file's copy only once it is safe.
    secretStore()->write(account, plain, [this, account, plain, finished](const QString &error) {
        storeAnswered(error.isEmpty());
        if (error.isEmpty()) {
            if (typedText(prefs.value(account)) == plain)
                prefs.remove(account);
            PerfMonitor::log(QStringLiteral("已将 AI 密钥移入密钥环（%1）").arg(account));
        } else {
            PerfMonitor::log(QStringLiteral("AI 密钥移入密钥环失败，保留原处（%1）：%2")
                                 .arg(account, withoutSecret(error, plain)));
        }
        finished();
    });
}

AIKeyStore::AIKeyStore(PrefStore &prefs, std::shared_ptr<SecretStore> secrets)
    : d_(std::make_shared<Private>(prefs))
{
    d_->secrets = std::move(secrets);
}

AIKeyStore::~AIKeyStore() = default;

AIKeyStore &AIKeyStore::shared()
{
    static AIKeyStore store(PrefStore::shared(), defaultSecretStore());
    return store;
}

std::shared_ptr<SecretStore> AIKeyStore::defaultSecretStore()
{
    return SecretStore::createDefault(serviceName(), L(QStringLiteral("无法访问密钥环")));
}

QString AIKeyStore::serviceName()
{
    return QStringLiteral("Vistrel");
}

void AIKeyStore::setSecretStore(std::shared_ptr<SecretStore> secrets)
{
    std::lock_guard lock(d_->mutex);
    d_->secrets = std::move(secrets);
}

QString AIKeyStore::accountOf(AIProvider provider)
{
    return aiSettingName(QStringLiteral("aiKey"), provider);
}

QString AIKeyStore::key(AIProvider provider) const
{
    std::lock_guard lock(d_->mutex);
    return d_->keys.value(accountOf(provider)).key;
}

void AIKeyStore::setKey(AIProvider provider, const QString &key,
                        std::function<void(QString error)> done)
{
    const QString account = accountOf(provider);
    {
        std::lock_guard lock(d_->mutex);
        Private::Entry &entry = d_->keys[account];
        entry.key = key;
        entry.readFailed = false;
        ++entry.writes;
    }
    // Removing a key takes the file's copy with it at once. A new key replaces that copy
    // only once the store holds it: until then the copy is the only one a restart finds.
    if (key.isEmpty())
        d_->prefs.remove(account);
    const QString previous = typedText(d_->prefs.value(account)).value_or(QString());

    onMainThread([d = d_, account, key, previous, done = std::move(done)] {
        auto finished = [d, account, key, previous, done](const QString &error) {
            d->storeAnswered(error.isEmpty());
            if (error.isEmpty() && !previous.isEmpty() &&
                typedText(d->prefs.value(account)) == previous)
                d->prefs.remove(account);
            const QString reported = withoutSecret(withoutSecret(error, key), previous);
            if (!reported.isEmpty())
                PerfMonitor::log(
                    QStringLiteral("保存 AI 密钥失败（%1）：%2").arg(account, reported));
            if (done)
                done(reported);
        };
        if (key.isEmpty())
            d->secretStore()->remove(account, finished);
        else
            d->secretStore()->write(account, key, finished);
    });
}

void AIKeyStore::refresh(AIProvider provider, std::function<void(QString key)> done)
{
    const QString account = accountOf(provider);
    onMainThread([d = d_, account, done = std::move(done)] {
        bool readAgain = false;
        quint64 writesAtStart = 0;
        {
            std::lock_guard lock(d->mutex);
            const Private::Entry &entry = d->keys[account];
            readAgain = entry.readFailed;
            writesAtStart = entry.writes;
        }
        auto answer = [d, account, done] {
            if (!done)
                return;
            std::lock_guard lock(d->mutex);
            const QString key = d->keys.value(account).key;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, key] { done(key); }, Qt::QueuedConnection);
        };
        if (!readAgain) {
            answer();
            return;
        }
        PerfMonitor::log(QStringLiteral("重新读取 AI 密钥（%1）").arg(account));
        d->secretStore()->read(account,
                               [d, account, writesAtStart, answer](const SecretRead &read) {
                                   d->loaded(account, writesAtStart, read, answer);
                               });
    });
}

bool AIKeyStore::storeFailing() const
{
    return d_->failing;
}

int AIKeyStore::watchStore(std::function<void(bool failing)> watcher)
{
    const int id = ++d_->nextWatch;
    d_->watchers.insert(id, std::move(watcher));
    return id;
}

void AIKeyStore::unwatchStore(int id)
{
    d_->watchers.remove(id);
}

void AIKeyStore::load(std::function<void()> done)
{
    onMainThread([d = d_, done = std::move(done)] {
        const QList<AIProvider> providers = AIProviders::allCases();
        auto remaining = std::make_shared<qsizetype>(providers.size());
        // Keeps d alive until the last read or move has ended.
        auto finished = [d, remaining, done] {
            if (--*remaining == 0 && done)
                done();
        };
        const std::shared_ptr<SecretStore> secrets = d->secretStore();
        for (const AIProvider provider : providers) {
            const QString account = accountOf(provider);
            const quint64 writesAtStart = d->writesOf(account);
            secrets->read(account, [d, account, writesAtStart, finished](const SecretRead &read) {
                d->loaded(account, writesAtStart, read, finished);
            });
        }
    });
}

} // namespace vistrel
