/*
 * Runs a text log and image output for one capture at a time from shared state: an open file and a
 * folder path. begin() empties both, shifts the earlier captures along and then sets them again;
 * write() depends on the file, writeImage() on the folder, and each does nothing while its part is
 * empty. Text is written at once on the calling thread, while images are encoded and saved on the
 * work pool. A new begin() needs no close() before it.
 */
#include "longshot/LongShotLog.h"

#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "output/Output.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <memory>

namespace vistrel {

namespace {

// The two parts are set separately: a null file silences write(), an empty folder silences
// writeImage(), so frames can still be saved when the log could not be opened.
struct OpenLog {
    std::unique_ptr<QFile> file;
    QString folder;
};

OpenLog &openLog()
{
    static OpenLog log;
    return log;
}

// Other files in the folder stay where they are, as the performance log shares it.
bool belongsToLastCapture(const QString &name)
{
    return name.startsWith(QLatin1String("frame-")) || name == QLatin1String("longshot.log");
}

} // namespace

QString LongShotLog::dir()
{
    return PerfMonitor::dir();
}

// writeFrame() does not ask this itself, so the caller checks it first.
bool LongShotLog::saveFrames()
{
    return PrefStore::shared().value(QStringLiteral("debugFrames")).toBool(false);
}

QString LongShotLog::numberText(double value)
{
    // Six fixed decimals, then trimmed: 12.5 goes from "12.500000" to "12.5", and 3 from
    // "3.000000" to "3.0".
    QString text = QString::number(value, 'f', 6);
    // At least one digit after the point, no trailing zeros beyond it.
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

QString LongShotLog::rectText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(numberText(rect.x()), numberText(rect.y()), numberText(rect.width()),
             numberText(rect.height()));
}

void LongShotLog::begin(const QRectF &rect, const QRectF &screenFrame, qreal scale,
                        const QString &folder)
{
    OpenLog &log = openLog();
    log.file.reset();
    log.folder.clear();
    // The log lives in our own log folder; where that is not ours, nothing is written or moved.
    if (folder == PerfMonitor::dir() && !PerfMonitor::makeDir())
        return;
    QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    // The oldest capture's folder goes, never what a link there points to.
    const QString oldest = dir.filePath(QStringLiteral("prev-3"));
    // Returning here leaves file and folder empty, so this capture logs nothing and saves no
    // images.
    if (QFileInfo(oldest).isSymLink())
        return;
    QDir(oldest).removeRecursively();
    // Oldest first, since a rename does not replace an existing folder: each step frees the name
    // the next one needs.
    dir.rename(QStringLiteral("prev-2"), QStringLiteral("prev-3"));
    dir.rename(QStringLiteral("prev-1"), QStringLiteral("prev-2"));
    QStringList last;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (belongsToLastCapture(name))
            last.append(name);
    }
    // mkdir fails where "prev-1" still exists, so a failed shift never mixes two captures in one
    // folder.
    if (!last.isEmpty() && dir.mkdir(QStringLiteral("prev-1"))) {
        for (const QString &name : last)
            dir.rename(name, QStringLiteral("prev-1/") + name);
    }
    auto file = std::make_unique<QFile>(dir.filePath(QStringLiteral("longshot.log")));
    if (file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.file = std::move(file);
    // The frames go beside the log, also when the log itself could not be opened.
    log.folder = dir.absolutePath();
    write(QStringLiteral("开始 区域 ") + rectText(rect) + QStringLiteral(" 屏幕 ") +
          rectText(screenFrame) + QStringLiteral(" 缩放 ") + numberText(scale));
}

void LongShotLog::write(const QString &message)
{
    OpenLog &log = openLog();
    if (!log.file)
        return;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) +
                         QLatin1Char(' ') + message + QLatin1Char('\n');
    log.file->write(line.toUtf8());
    // Flushed per line, so the lines so far survive a crash of the process.
    log.file->flush();
}

void LongShotLog::writeFrame(const QImage &frame, int index)
{
    writeImage(frame, QString::asprintf("frame-%03d.png", index));
}

void LongShotLog::writeImage(const QImage &image, const QString &name)
{
    const QString folder = openLog().folder;
    if (folder.isEmpty() || image.isNull())
        return;
    // The path is fixed before the task starts, so the task never touches the shared state and
    // needs no lock.
    const QString path = QDir(folder).filePath(name);
    // Each task owns its image and its file; failures are ignored.
    (void)QtConcurrent::run(workPool(), [image, path] {
        const std::optional<QByteArray> png = Output::png(image);
        if (!png)
            return;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(*png);
    });
}

void LongShotLog::close()
{
    // Images already queued are still written, as they carry their own path.
    openLog().file.reset();
    openLog().folder.clear();
}

} // namespace vistrel
