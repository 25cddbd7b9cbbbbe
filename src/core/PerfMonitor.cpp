#include "core/PerfMonitor.h"

#include "core/PerfProbes.h"
#include "core/Prefs.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vistrel {

namespace {

using namespace Qt::StringLiterals;

constexpr qint64 rotationSize = 2'000'000;

// State shared between threads. The lock is held for one read or write of a field only,
// never while logging or waiting.
struct SharedState {
    std::mutex lock;
    QString context = u"空闲"_s;
};

SharedState &state()
{
    static SharedState s;
    return s;
}

// The one thread that touches perf.log. Callers hand it finished lines; it appends them in
// the order they arrived. The file is opened with O_APPEND for each batch and closed again,
// so a log deleted or moved away while the program runs is created anew with the next line
// and nothing is ever truncated.
class LogWriter {
public:
    static LogWriter &instance()
    {
        // Never destroyed: lines logged while the process winds down still have a writer,
        // and a detached thread cannot outlive its object.
        static LogWriter *writer = new LogWriter;
        return *writer;
    }

    void submit(QByteArray line)
    {
        {
            std::lock_guard guard(mutex_);
            pending_.push_back(std::move(line));
            ++submitted_;
        }
        wake_.notify_one();
    }

    bool flush(int timeoutMs)
    {
        std::unique_lock guard(mutex_);
        const quint64 target = submitted_;
        return drained_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [&] { return written_ >= target; });
    }

private:
    LogWriter() : path_(PerfMonitor::logPath().toLocal8Bit())
    {
        std::thread(&LogWriter::run, this).detach();
    }

    void run()
    {
        std::vector<QByteArray> batch;
        for (;;) {
            {
                std::unique_lock guard(mutex_);
                wake_.wait(guard, [&] { return !pending_.empty(); });
                batch.swap(pending_);
            }
            append(batch);
            {
                std::lock_guard guard(mutex_);
                written_ += batch.size();
            }
            drained_.notify_all();
            batch.clear();
        }
    }

    void append(const std::vector<QByteArray> &lines) const
    {
        QByteArray bytes;
        for (const QByteArray &line : lines)
            bytes += line;
        // A missing folder costs these lines and nothing else; so does a folder that is not
        // ours, and a link where the log should be is never followed.
        if (!PerfMonitor::dirIsOurs())
            return;
        const int fd =
            ::open(path_.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        ::close(fd);
    }

    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::vector<QByteArray> pending_;
    quint64 submitted_ = 0;
    quint64 written_ = 0;
};

} // namespace

void PerfMonitor::log(const QString &message)
{
    QString line = stamp();
    line += u" ["_s;
    line += context();
    line += u"] "_s;
    line += message;
    line += u'\n';
    LogWriter::instance().submit(line.toUtf8());
}

QString PerfMonitor::context()
{
    std::lock_guard guard(state().lock);
    return state().context;
}

void PerfMonitor::setContext(const QString &tag)
{
    std::lock_guard guard(state().lock);
    state().context = tag;
}

bool PerfMonitor::verbose()
{
    static const bool on = PrefStore::shared().platformBool(u"PerfVerbose"_s);
    return on;
}

std::optional<QString> PerfMonitor::slowDrawMessage(const QString &name, QSizeF size,
                                                    double milliseconds, bool verbose)
{
    if (!(milliseconds > 20 || (verbose && milliseconds > 2)))
        return std::nullopt;
    const auto whole = [](double v) { return QString::number(static_cast<qint64>(std::trunc(v))); };
    return u"绘制 "_s + name + u' ' + whole(size.width()) + u'x' + whole(size.height()) +
           u" 用了 "_s + whole(milliseconds) + u"ms"_s;
}

void PerfMonitor::measureDraw(const QString &name, QSizeF size, const std::function<void()> &body)
{
    const auto begin = std::chrono::steady_clock::now();
    body();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - begin;
    // Most frames are fast: decide before touching the preferences or building any text.
    if (took.count() <= 2)
        return;
    if (const auto message = slowDrawMessage(name, size, took.count(), verbose()))
        log(*message);
}

QString PerfMonitor::scaleText(double scale)
{
    QString text = QString::number(scale, 'f', 6);
    while (text.endsWith(u'0') && !text.endsWith(u".0"_s))
        text.chop(1);
    return text;
}

QString PerfMonitor::describeDisplays(const QList<Display> &displays)
{
    QStringList entries;
    for (const Display &display : displays) {
        bool mirrored = false;
        for (const Display &other : displays)
            mirrored = mirrored || (&other != &display && other.geometry == display.geometry);
        QString entry =
            display.name + u' ' + QString::number(display.geometry.width()) + u'x' +
            QString::number(display.geometry.height()) + u'@' + scaleText(display.scale) + u"x "_s +
            QString::number(static_cast<qint64>(std::trunc(display.refreshRate))) + u"Hz"_s;
        if (mirrored)
            entry += u" 镜像"_s;
        entries << entry;
    }
    return entries.join(u" | "_s);
}

QString PerfMonitor::displaysDescription()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    QList<Display> displays;
    for (const QScreen *screen : QGuiApplication::screens())
        displays << Display{screen->name(), screen->geometry(), screen->devicePixelRatio(),
                            screen->refreshRate()};
    return describeDisplays(displays);
}

void PerfMonitor::rotate(const QString &folder)
{
    const QString current = folder + u"/perf.log"_s;
    const QFileInfo info(current);
    if (!info.exists() || info.size() <= rotationSize)
        return;
    // rename() replaces an older perf.old.log in one step.
    [[maybe_unused]] const int result = ::rename(
        current.toLocal8Bit().constData(), (folder + u"/perf.old.log"_s).toLocal8Bit().constData());
}

void PerfMonitor::start()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QString refused;
        if (makeDir(&refused))
            rotate(dir());
        else
            std::fprintf(stderr,
                         "Vistrel: %s is not a folder of this user (a link?); no log is written\n",
                         qPrintable(refused));
        log(u"启动 "_s + QCoreApplication::applicationVersion() + u' ' + displaysDescription());

        // The probes: main-thread watchdog with hang samples, run-loop slices, input
        // latency, display changes.
        PerfProbes::installForProcess();
    });
}

QString PerfMonitor::dir()
{
    static const QString folder = [] {
        QString base = qEnvironmentVariable("XDG_STATE_HOME");
        // Relative values are invalid and must be ignored.
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + u"/.local/state"_s;
        return QDir::cleanPath(base + u"/Vistrel/Logs"_s);
    }();
    return folder;
}

bool PerfMonitor::makeDir(QString *refused)
{
    const QString folder = dir();
    const SafeFile::PrivateFolder made(QFileInfo(QFileInfo(folder).path()).path(),
                                       {QStringLiteral("Vistrel"), QStringLiteral("Logs")});
    if (refused && !made.isOpen())
        *refused = made.path();
    return made.isOpen();
}

bool PerfMonitor::dirIsOurs()
{
    // Looked at, never made: a folder that went away takes the lines with it (start() makes it).
    const QString folder = dir();
    for (const QString &path : {QFileInfo(folder).path(), folder}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            return false;
    }
    return true;
}

QString PerfMonitor::logPath()
{
    return dir() + u"/perf.log"_s;
}

QString PerfMonitor::stamp()
{
    static const bool zoneReady = [] {
        ::tzset();
        return true;
    }();
    Q_UNUSED(zoneReady);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d:%02d.%03d", local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms % 1000));
    return QString::fromLatin1(text);
}

bool PerfMonitor::flush(int timeoutMs)
{
    return LogWriter::instance().flush(timeoutMs);
}

} // namespace vistrel
