#include "core/HangWatchdog.h"

#include "core/PerfMonitor.h"
#include "platform/ProcessCpu.h"
#include "platform/StackSampler.h"

#include <QDir>
#include <QFile>

#include <future>
#include <utility>

#include <pthread.h>

namespace vistrel {

bool HangSampleThrottle::begin(double now)
{
    if (sampling_ || (lastStart_ && now - *lastStart_ <= spacing_))
        return false;
    sampling_ = true;
    lastStart_ = now;
    return true;
}

QString hangSampleName(const QString &stamp)
{
    QString name = stamp;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.remove(QLatin1Char(':'));
    return QStringLiteral("hang-") + name + QStringLiteral(".txt");
}

void removeOldHangSamples(const QString &folder, int keep)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("hang-*")}, QDir::Files, QDir::Name);
    std::sort(names.begin(), names.end()); // plain code-point order, whatever the locale
    for (qsizetype i = 0; i + keep < names.size(); ++i)
        QFile::remove(folder + QLatin1Char('/') + names[i]);
}

HangWatchdog::Options HangWatchdog::defaultOptions()
{
    Options options;
    // Without a folder of our own the hang is logged and no sample is written.
    if (PerfMonitor::dirIsOurs())
        options.folder = PerfMonitor::dir();
    options.log = [](const QString &message) { PerfMonitor::log(message); };
    options.busiestProcesses = [] { return vistrel::busiestProcesses(); };
    options.sample = [](const QString &path) { sampleOwnStacks(path); };
    return options;
}

HangWatchdog::HangWatchdog(Options options)
    : options_(std::move(options)), throttle_(options_.sampleSpacingSeconds),
      answers_(std::make_shared<Answers>()), mainContext_(std::make_unique<QObject>())
{
}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopCondition_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void HangWatchdog::start()
{
    if (thread_.joinable())
        return;
    answers_->last.store(now());
    answers_->longestWait.store(0);
    thread_ = std::thread([this] { run(); });
}

double HangWatchdog::now()
{
    // CLOCK_MONOTONIC: keeps running while the process is stopped, so a stop counts as the
    // hang it is; a suspended machine does not.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double HangWatchdog::sinceLastPong() const
{
    return now() - answers_->last.load();
}

void HangWatchdog::postPong()
{
    const double interval = std::chrono::duration<double>(options_.interval).count();
    const double threshold = std::chrono::duration<double>(options_.threshold).count();
    QMetaObject::invokeMethod(
        mainContext_.get(),
        [answers = answers_, asked = now(), interval, threshold] {
            const double answered = now();
            const double before = answers->last.exchange(answered);
            double longest = answers->longestWait.load();
            while (answered - asked > longest &&
                   !answers->longestWait.compare_exchange_weak(longest, answered - asked)) {
            }
            // The main thread answered nothing since `before`, and the pong asked an interval
            // before this one had its answer by then (else it would be answered first, and
            // `before` would be just now): the hang began after both.
            const double stood = answered - std::max(before, asked - interval);
            if (stood > threshold) {
                std::lock_guard lock(answers->endedMutex);
                answers->ended.push_back(stood);
            }
        },
        Qt::QueuedConnection);
}

void HangWatchdog::logEnded()
{
    std::vector<double> ended;
    {
        std::lock_guard lock(answers_->endedMutex);
        ended.swap(answers_->ended);
    }
    for (const double length : ended)
        options_.log(QStringLiteral("主线程恢复了，这次共卡住 %1ms").arg(qint64(length * 1000)));
}

bool HangWatchdog::waitForStop(std::chrono::milliseconds time)
{
    std::unique_lock lock(stopMutex_);
    return stopCondition_.wait_for(lock, time, [this] { return stopping_; });
}

void HangWatchdog::run()
{
    pthread_setname_np(pthread_self(), "perf.watchdog");
    const double threshold = std::chrono::duration<double>(options_.threshold).count();
    while (!waitForStop(options_.interval)) {
        // Pongs queue up while the main thread is busy and all run once it is free.
        postPong();
        const double gap = std::max(sinceLastPong(), answers_->longestWait.exchange(0));
        if (gap > threshold) {
            onHang(gap);
            // The pongs that queued up during this hang were answered late because of it.
            answers_->longestWait.store(0);
        } else {
            noticed_ = false;
        }
        logEnded();
    }
    logEnded();
}

bool HangWatchdog::mainThreadAnswers()
{
    // No pongs went out while the sample was taken, so the last answer may be old even if
    // the main thread is long free again: ask once more and give it the threshold to answer.
    const double asked = now();
    postPong();
    const double threshold = std::chrono::duration<double>(options_.threshold).count();
    while (answers_->last.load() < asked) {
        if (now() - asked > threshold || waitForStop(std::chrono::milliseconds(10)))
            return false;
    }
    return true;
}

void HangWatchdog::onHang(double gap)
{
    if (std::exchange(noticed_, true))
        return;
    if (!throttle_.begin(now())) {
        options_.log(QStringLiteral("主线程卡住 %1ms（%2 秒内抓过调用栈，这次不抓）")
                         .arg(qint64(gap * 1000))
                         .arg(options_.sampleSpacingSeconds));
        return;
    }
    const QString name = hangSampleName(PerfMonitor::stamp());
    const QString cpu = options_.busiestProcesses ? options_.busiestProcesses() : QString();
    options_.log(QStringLiteral("主线程卡住 %1ms，抓调用栈 %2；CPU 最高：%3")
                     .arg(qint64(gap * 1000))
                     .arg(name, cpu));
    if (options_.sample && !options_.folder.isEmpty()) {
        // Pongs go on meanwhile: a hang that begins while the sample is taken is measured
        // too, and one that ends meanwhile is logged.
        std::future<void> sampled = std::async(std::launch::async, options_.sample,
                                               options_.folder + QLatin1Char('/') + name);
        while (sampled.wait_for(options_.interval) != std::future_status::ready) {
            postPong();
            logEnded();
        }
    }
    options_.log(mainThreadAnswers() ? QStringLiteral("调用栈已保存，主线程已恢复")
                                     : QStringLiteral("调用栈已保存，主线程还卡着（%1ms）")
                                           .arg(qint64(sinceLastPong() * 1000)));
    if (!options_.folder.isEmpty())
        removeOldHangSamples(options_.folder, options_.keepSamples);
    throttle_.end();
}

} // namespace vistrel
