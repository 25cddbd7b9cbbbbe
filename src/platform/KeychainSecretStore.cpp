#include "platform/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <deque>

namespace vistrel {

// QtKeychain jobs are run one at a time, in the order they were asked for, so a later
// write of the same account always wins over an earlier one.
//
// Before each run of jobs the secret service is asked for a sign of life with a short
// time-out: a service that owns its name but does not answer would otherwise hold every
// job for the bus's full time-out (25 s), one after another, and a key typed meanwhile
// would wait behind them. While it does not answer, the jobs of that run fail at once.
struct KeychainSecretStore::Queue : std::enable_shared_from_this<Queue> {
    struct Job {
        std::function<void()> start;
        std::function<void(const QString &error)> fail;
    };
    enum class Reach { unknown, probing, answering, silent };

    QString service;
    QString unreachable;
    std::deque<Job> pending;
    bool running = false;
    Reach reach = Reach::unknown;

    void enqueue(Job job)
    {
        Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
        pending.push_back(std::move(job));
        if (!running)
            startNext();
    }

    void startNext()
    {
        if (pending.empty()) {
            running = false;
            reach = Reach::unknown; // the next run asks again
            return;
        }
        running = true;
        if (reach == Reach::unknown) {
            probe();
            return;
        }
        Job job = std::move(pending.front());
        pending.pop_front();
        if (reach == Reach::silent) {
            job.fail(unreachable);
            startNext();
            return;
        }
        job.start();
    }

    void probe()
    {
        reach = Reach::probing;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            // Without a bus QtKeychain fails at once by itself.
            reach = Reach::answering;
            QTimer::singleShot(0, [self = shared_from_this()] { self->startNext(); });
            return;
        }
        const QDBusMessage ping = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ping, probeTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [self = shared_from_this()](QDBusPendingCallWatcher *call) {
                             call->deleteLater();
                             // Only silence counts: a service that is missing or refuses
                             // the ping is QtKeychain's to report (it may use another).
                             const QDBusError::ErrorType error = call->error().type();
                             const bool silent = call->isError() && (error == QDBusError::NoReply ||
                                                                     error == QDBusError::Timeout ||
                                                                     error == QDBusError::TimedOut);
                             self->reach = silent ? Reach::silent : Reach::answering;
                             self->startNext();
                         });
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
    auto fail = [done](const QString &error) {
        if (done)
            done({SecretRead::Status::failed, {}, error});
    };
    queue_->enqueue(
        {[queue = queue_.get(), account, done = std::move(done)] {
             auto *job = new QKeychain::ReadPasswordJob(queue->service);
             queue->run(job, account,
                        [done, unreachable = queue->unreachable](QKeychain::Job *ended) {
                            SecretRead result;
                            if (ended->error() == QKeychain::NoError) {
                                result.status = SecretRead::Status::found;
                                result.secret =
                                    static_cast<QKeychain::ReadPasswordJob *>(ended)->textData();
                            } else if (ended->error() == QKeychain::EntryNotFound) {
                                result.status = SecretRead::Status::missing;
                            } else {
                                result.status = SecretRead::Status::failed;
                                result.error = describe(ended, unreachable);
                            }
                            if (done)
                                done(result);
                        });
         },
         fail});
}

void KeychainSecretStore::write(const QString &account, const QString &secret, Done done)
{
    auto fail = [done](const QString &error) {
        if (done)
            done(error);
    };
    queue_->enqueue(
        {[queue = queue_.get(), account, secret, done = std::move(done)] {
             auto *job = new QKeychain::WritePasswordJob(queue->service);
             job->setTextData(secret);
             queue->run(
                 job, account, [done, unreachable = queue->unreachable](QKeychain::Job *ended) {
                     if (done)
                         done(ended->error() == QKeychain::NoError ? QString()
                                                                   : describe(ended, unreachable));
                 });
         },
         fail});
}

void KeychainSecretStore::remove(const QString &account, Done done)
{
    auto fail = [done](const QString &error) {
        if (done)
            done(error);
    };
    queue_->enqueue({[queue = queue_.get(), account, done = std::move(done)] {
                         auto *job = new QKeychain::DeletePasswordJob(queue->service);
                         queue->run(
                             job, account,
                             [done, unreachable = queue->unreachable](QKeychain::Job *ended) {
                                 const bool gone = ended->error() == QKeychain::NoError ||
                                                   ended->error() == QKeychain::EntryNotFound;
                                 if (done)
                                     done(gone ? QString() : describe(ended, unreachable));
                             });
                     },
                     fail});
}

std::shared_ptr<SecretStore> SecretStore::createDefault(const QString &service,
                                                        const QString &unreachable)
{
    return std::make_shared<KeychainSecretStore>(service, unreachable);
}

} // namespace vistrel
