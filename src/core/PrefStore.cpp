/*
 * Keeps settings as a JSON object in memory and saves them to one file from a background thread.
 * The constructor loads the file before it starts the worker, so loading needs no lock. A change
 * raises a generation number and wakes the worker, which waits a moment and then writes a
 * snapshot. The worker, flush() and the destructor share one write routine, which compares
 * generations to skip content already on disk. Where both mutexes are needed, the file mutex comes
 * first, and the values mutex is released before the disk is touched.
 */
#include "core/Prefs.h"

#include "core/PerfMonitor.h"
#include "core/PrefCodecs.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vistrel {

namespace {

// Far more than any settings file; a larger one is set aside like a damaged one.
constexpr qint64 maxFileBytes = qint64(4) << 20;

// Set by shared() and cleared by the destructor. The quit handler goes through this pointer
// because calling shared() there would create a store, and read its file, in a session that never
// used one.
std::atomic<PrefStore *> sharedStore{nullptr};

// Whatever happens to the event loop afterwards, settings changed during the session reach
// the disk when the application quits normally.
void flushSharedStoreAtQuit()
{
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        if (PrefStore *store = sharedStore.load())
            store->flush();
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(flushSharedStoreAtQuit)

struct PrefStore::Private {
    QString path;

    // Guards values, generation, dirty, stopping.
    mutable std::mutex mutex;
    QJsonObject values;
    quint64 generation = 0; // counts changes
    bool dirty = false;     // a change the worker has not picked up yet
    bool stopping = false;
    std::condition_variable wake;
    std::atomic<std::chrono::milliseconds::rep> delayMs{250};

    // Guards the file and writtenGeneration; taken before mutex, never after.
    std::mutex fileMutex;
    // Starts equal to generation, so a freshly loaded store writes nothing until its first change.
    quint64 writtenGeneration = 0;
    bool persistent = true; // false when an unreadable file could not be set aside

    std::thread writer;

    void load();
    void writePending();
    bool writeFile(const QJsonObject &snapshot);
    void runWriter();
    void changed(std::unique_lock<std::mutex> &lock);
};

void PrefStore::Private::load()
{
    // exists() follows links, so a dangling link counts as absent there. The second test sends it
    // on to the read instead of treating it as a first start.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return;
    QString problem;
    // Only a regular file of a sensible size: a FIFO would block the start, a link to a
    // device would be read until the memory is gone.
    const SafeFile::ReadResult read = SafeFile::readRegular(path, maxFileBytes);
    if (!read.data) {
        problem = QStringLiteral("无法读取（%1）").arg(read.error);
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*read.data, &error);
        if (error.error != QJsonParseError::NoError)
            problem = QStringLiteral("无法解析（%1，位置 %2）")
                          .arg(error.errorString())
                          .arg(error.offset);
        else if (!document.isObject())
            problem = QStringLiteral("内容不是 JSON 对象");
        else
            values = document.object();
    }
    if (problem.isEmpty())
        return;

    // Never overwrite what the user had: move it aside under a free name.
    QString aside = path + QStringLiteral(".bad");
    // Tries ".bad", then ".bad.2" up to ".bad.999". If all are taken, the test below fails and the
    // store stays in memory only.
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path + QStringLiteral(".bad.") + QString::number(n);
    if (!QFileInfo::exists(aside) && QDir().rename(path, aside)) {
        PerfMonitor::log(
            QStringLiteral("偏好设置 %1 %2，已另存为 %3，改用默认设置").arg(path, problem, aside));
    } else {
        persistent = false;
        PerfMonitor::log(QStringLiteral("偏好设置 %1 %2，且无法另存，本次改用默认设置且不写入文件")
                             .arg(path, problem));
    }
}

bool PrefStore::Private::writeFile(const QJsonObject &snapshot)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        PerfMonitor::log(
            QStringLiteral("偏好设置写入失败：无法创建文件夹 %1").arg(info.absolutePath()));
        return false;
    }
    const QString error =
        SafeFile::replace(path, QJsonDocument(snapshot).toJson(QJsonDocument::Indented));
    if (!error.isEmpty()) {
        PerfMonitor::log(QStringLiteral("偏好设置写入失败：%1：%2").arg(path, error));
        return false;
    }
    return true;
}

void PrefStore::Private::writePending()
{
    // Held from snapshot to finished write, so an older snapshot cannot replace a newer one on
    // disk. A flush() during a worker write waits for it.
    std::lock_guard fileLock(fileMutex);
    QJsonObject snapshot;
    quint64 snapshotGeneration = 0;
    {
        // Copies values and generation together, so the number describes exactly this content.
        // Readers and setters are not held up by the disk.
        std::lock_guard lock(mutex);
        snapshot = values;
        snapshotGeneration = generation;
    }
    if (!persistent || snapshotGeneration == writtenGeneration)
        return;
    // With generation 5 and writtenGeneration 3, success records 5 and the next call returns
    // early. A failure leaves 3, so a later flush() or change tries again.
    if (writeFile(snapshot))
        writtenGeneration = snapshotGeneration;
}

void PrefStore::Private::runWriter()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return dirty || stopping; });
        if (stopping)
            return;
        // Let a burst of changes gather into one write.
        const auto delay = std::chrono::milliseconds(delayMs.load());
        // The wait starts at the first change and later ones do not extend it: at 250 ms, changes
        // at 0, 100 and 200 ms share one write. Stopping ends it early and leaves the write to the
        // destructor.
        if (wake.wait_for(lock, delay, [this] { return stopping; }))
            return;
        // Cleared before the snapshot is taken. A change arriving during the write sets it again,
        // and the next wait returns at once.
        dirty = false;
        lock.unlock();
        writePending();
        lock.lock();
    }
}

// Call with the values mutex held, after editing values. The lock is released on return, so the
// caller must not touch values afterwards.
void PrefStore::Private::changed(std::unique_lock<std::mutex> &lock)
{
    ++generation;
    dirty = true;
    lock.unlock();
    wake.notify_one();
}

QString PrefStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vistrel/prefs.json");
}

PrefStore &PrefStore::shared()
{
    static PrefStore store(defaultFilePath());
    sharedStore.store(&store);
    return store;
}

PrefStore::PrefStore(const QString &filePath) : d_(std::make_unique<Private>())
{
    d_->path = filePath;
    d_->load();
    d_->writer = std::thread([d = d_.get()] { d->runWriter(); });
}

PrefStore::~PrefStore()
{
    // A failed exchange overwrites its first argument, hence the copy. A store other than the
    // shared one leaves the pointer alone.
    PrefStore *self = this;
    sharedStore.compare_exchange_strong(self, nullptr);
    {
        std::lock_guard lock(d_->mutex);
        d_->stopping = true;
    }
    d_->wake.notify_one();
    d_->writer.join();
    // The worker returns without writing when told to stop, so the last changes are saved here,
    // after the join.
    d_->writePending();
}

QString PrefStore::filePath() const
{
    return d_->path;
}

QStringList PrefStore::keys() const
{
    std::lock_guard lock(d_->mutex);
    return d_->values.keys();
}

QJsonValue PrefStore::value(const QString &key) const
{
    std::lock_guard lock(d_->mutex);
    return d_->values.value(key);
}

void PrefStore::setValue(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    std::unique_lock lock(d_->mutex);
    const auto found = d_->values.constFind(key);
    // Storing an equal value of the same kind causes no write.
    if (found != d_->values.constEnd() && *found == value && found->type() == value.type())
        return;
    d_->values.insert(key, value);
    d_->changed(lock);
}

void PrefStore::remove(const QString &key)
{
    std::unique_lock lock(d_->mutex);
    if (!d_->values.contains(key))
        return;
    d_->values.remove(key);
    d_->changed(lock);
}

bool PrefStore::platformBool(const QString &key) const
{
    return platformBoolOf(value(key));
}

qint64 PrefStore::platformInteger(const QString &key) const
{
    return platformIntegerOf(value(key));
}

void PrefStore::flush()
{
    d_->writePending();
}

void PrefStore::setWriteDelay(std::chrono::milliseconds delay)
{
    // The worker reads this when a wait begins; a wait already running keeps its old length.
    d_->delayMs.store(delay.count());
}

} // namespace vistrel
