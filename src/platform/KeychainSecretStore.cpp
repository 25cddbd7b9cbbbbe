#include "platform/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <deque>

namespace vistrel {

// QtKeychain jobs are run one at a time, in the order they were asked for, so a later
// write of the same account always wins over an earlier one.
struct KeychainSecretStore::Queue : std::enable_shared_from_this<Queue> {
    QString service;
    QString unreachable;
    std::deque<std::function<void()>> pending;
    bool running = false;

    void enqueue(std::function<void()> start)
    {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        pending.push_back(std::move(start));
        if (!running)
            startNext();
    }

    void startNext()
    {
        if (pending.empty()) {
            running = false;
            return;
        }
        running = true;
        auto start = std::move(pending.front());
        pending.pop_front();
        start();
    }

    // Starts a configured job; finished runs on the main thread when it ends, then the
    // next job starts.
    void run(QKeychain::Job *job, const QString &account,
             std::function<void(QKeychain::Job *)> finished)
    {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        QObject::connect(
            job, &QKeychain::Job::finished, job,
            [self = shared_from_this(), finished = std::move(finished)](QKeychain::Job *ended) {
                finished(ended);
                self->startNext();
            });
        job->start();
    }
};

namespace {

QString describe(QKeychain::Job *job, const QString &unreachable)
{
    const QString text = job->errorString().trimmed();
    return text.isEmpty() ? unreachable : text;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(const QString &service, const QString &unreachable)
    : queue_(std::make_shared<Queue>())
{
    queue_->service = service;
    queue_->unreachable = unreachable;
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::read(const QString &account, ReadDone done)
{
    queue_->enqueue([queue = queue_.get(), account, done = std::move(done)] {
        auto *job = new QKeychain::ReadPasswordJob(queue->service);
        queue->run(job, account, [done, unreachable = queue->unreachable](QKeychain::Job *ended) {
            SecretRead result;
            if (ended->error() == QKeychain::NoError) {
                result.status = SecretRead::Status::found;
                result.secret = static_cast<QKeychain::ReadPasswordJob *>(ended)->textData();
            } else if (ended->error() == QKeychain::EntryNotFound) {
                result.status = SecretRead::Status::missing;
            } else {
                result.status = SecretRead::Status::failed;
                result.error = describe(ended, unreachable);
            }
            if (done)
                done(result);
        });
    });
}

void KeychainSecretStore::write(const QString &account, const QString &secret, Done done)
{
    queue_->enqueue([queue = queue_.get(), account, secret, done = std::move(done)] {
        auto *job = new QKeychain::WritePasswordJob(queue->service);
        job->setTextData(secret);
        queue->run(job, account, [done, unreachable = queue->unreachable](QKeychain::Job *ended) {
            if (done)
                done(ended->error() == QKeychain::NoError ? QString()
                                                          : describe(ended, unreachable));
        });
    });
}

void KeychainSecretStore::remove(const QString &account, Done done)
{
    queue_->enqueue([queue = queue_.get(), account, done = std::move(done)] {
        auto *job = new QKeychain::DeletePasswordJob(queue->service);
        queue->run(job, account, [done, unreachable = queue->unreachable](QKeychain::Job *ended) {
            const bool gone =
                ended->error() == QKeychain::NoError || ended->error() == QKeychain::EntryNotFound;
            if (done)
                done(gone ? QString() : describe(ended, unreachable));
        });
    });
}

std::shared_ptr<SecretStore> SecretStore::createDefault(const QString &service,
                                                        const QString &unreachable)
{
    return std::make_shared<KeychainSecretStore>(service, unreachable);
}

} // namespace vistrel
