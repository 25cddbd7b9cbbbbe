#include "output/Output.h"

#include "core/Background.h"
#include "core/Coroutines.h"
#include "core/ExportFormat.h"
#include "core/ImageEncoders.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "core/WorkPool.h"
#include "core/WriteFailure.h"
#include "output/ClipboardImage.h"
#include "output/Toast.h"
#include "platform/SafeFile.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel {

namespace {

// Far more than a second can hold; only a folder full of our names gets here.
constexpr int kMaxNumber = 100000;

QString encodingError(const EncodedImage &encoded)
{
    return encoded.error.isEmpty() ? L(QStringLiteral("图片无法编码")) : encoded.error;
}

// The process's umask, which mkostemp() leaves out of its 0600 (read from /proc, as
// umask() cannot be asked without changing it for every thread).
mode_t currentUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
            }
        }
        return mode_t(022);
    }();
    return mask;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Encodes and writes to a path the user chose; replaces an existing file only once the
// new one is complete.
QString writeChosen(const QImage &image, ExportFormat format, const QString &path)
{
    const EncodedImage encoded = format.encode(image);
    if (!encoded.ok())
        return encodingError(encoded);
    const QString error = SafeFile::replace(path, encoded.data);
    // Told as every failed save is: the folder, then the reason.
    return error.isEmpty()
               ? error
               : QStringLiteral("%1: %2").arg(shownFolder(QFileInfo(path).absolutePath()), error);
}

} // namespace

QImage Output::withScale(const QImage &image, qreal scale)
{
    QImage scaled = image;
    scaled.setDevicePixelRatio(scale > 0 ? scale : 1.0);
    return scaled;
}

std::optional<QByteArray> Output::png(const QImage &image)
{
    const EncodedImage encoded = encodePng(image);
    if (!encoded.ok())
        return std::nullopt;
    return encoded.data;
}

void Output::copy(const QImage &image, qreal scale)
{
    QGuiApplication::clipboard()->setMimeData(new ClipboardImage(withScale(image, scale)));
}

void Output::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString Output::fileName(const QDateTime &when, const QString &ext)
{
    // QDateTime's own formatting: ASCII digits whatever the locale, so names sort and
    // read the same everywhere.
    return QStringLiteral("Vistrel ") + when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
           QLatin1Char('.') + ext;
}

QString Output::fileName()
{
    return fileName(QDateTime::currentDateTime(), ExportFormat::current().ext());
}

QString Output::numbered(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QStringLiteral(" (%1)").arg(n);
    return dot < 0 ? name + number : name.left(dot) + number + name.mid(dot);
}

Output::Written Output::writeFresh(const QString &folder, const QString &name,
                                   const QByteArray &data)
{
    if (!QDir().mkpath(folder))
        return {{}, folderFailure(folder, errno)};
    // The bytes go into a hidden file of the same folder first, so a program ended halfway
    // leaves no short image under a real name; the complete file then takes its name.
    QByteArray temporary =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral(".vistrel-XXXXXX")));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return {{}, folderFailure(folder, errno)};
    ::fchmod(fd, 0666 & ~currentUmask());
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        const QString error = folderFailure(folder, written ? errno : writeErrno);
        ::unlink(temporary.constData());
        return {{}, error};
    }
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString path = QDir(folder).filePath(numbered(name, n));
        const QByteArray native = QFile::encodeName(path);
        // A hard link takes a name only when no file has it: two saves in the same second
        // (or another program) never end up with the same file.
        if (::link(temporary.constData(), native.constData()) == 0) {
            ::unlink(temporary.constData());
            return {path, {}};
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP) {
            const QString error = folderFailure(folder, errno);
            ::unlink(temporary.constData());
            return {{}, error};
        }
        // A file system without hard links: claim the name with an empty file, then move
        // the complete one over it.
        const int claimed =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (claimed < 0) {
            if (errno == EEXIST)
                continue;
            const QString error = folderFailure(folder, errno);
            ::unlink(temporary.constData());
            return {{}, error};
        }
        ::close(claimed);
        if (::rename(temporary.constData(), native.constData()) == 0)
            return {path, {}};
        const QString error = folderFailure(folder, errno);
        ::unlink(native.constData());
        ::unlink(temporary.constData());
        return {{}, error};
    }
    ::unlink(temporary.constData());
    return {{}, folderFailure(folder, EEXIST)};
}

namespace {

// Writes encoded bytes (or the encoder's failure) under a fresh name, with a log line of
// the time each step took. `encodedBeforeMs`: the time of an encoding that ran before, in a
// task of its own, when `encode` only hands over its bytes.
Output::Written writeEncoded(const QImage &image, const ExportFormat &format, const QString &folder,
                             const QString &name, const std::function<EncodedImage()> &encode,
                             qint64 encodedBeforeMs = 0)
{
    QElapsedTimer clock;
    clock.start();
    const EncodedImage encoded = encode();
    if (!encoded.ok())
        return {{}, encodingError(encoded)};
    const qint64 encodedAt = clock.elapsed();
    const qint64 encodingMs = encodedBeforeMs + encodedAt;
    Output::Written written = Output::writeFresh(folder, name, encoded.data);
    PerfMonitor::log(QStringLiteral("保存：%1x%2 %3 %4 字节，编码 %5 ms，写入 %6 ms")
                         .arg(image.width())
                         .arg(image.height())
                         .arg(format.ext())
                         .arg(encoded.data.size())
                         .arg(encodingMs)
                         .arg(clock.elapsed() - encodedAt));
    return written;
}

// The end of every save on the main thread: the failure toast (which says whether the image
// is on the clipboard all the same), or the path (with the note that a chosen folder could
// not be used).
std::optional<QString> reportSaved(const Output::Written &written, bool copied)
{
    if (!written.error.isEmpty()) {
        Toast::show(saveFailedMessage(written.error, copied), copied ? 4 : 1.8);
        return std::nullopt;
    }
    // A chosen folder that cannot be used: the file went to the Desktop. Said once per
    // folder, after the caller's own confirmation, and for longer.
    static QString warnedFor;
    const QString chosen = Prefs::storedSaveDir();
    if (Prefs::standsInForSaveDir(QFileInfo(written.path).path()) && chosen != warnedFor) {
        warnedFor = chosen;
        QTimer::singleShot(0, qApp, [path = written.path] {
            Toast::show(LF(QStringLiteral("保存位置不可用，已存到：%@"), {path}), 4);
        });
    }
    return written.path;
}

// Output::save(); `copied` when the image is on the clipboard already.
QCoro::Task<std::optional<QString>> saveImage(const QImage &image, bool copied)
{
    const ExportFormat format = ExportFormat::current();
    const QString folder = Prefs::saveDir();
    const QString name = Output::fileName(QDateTime::currentDateTime(), format.ext());
    QFuture<Output::Written> job =
        QtConcurrent::run(workPool(), [image, format, folder, name]() -> Output::Written {
            return writeEncoded(image, format, folder, name, [&] { return format.encode(image); });
        });
    co_return reportSaved(co_await job, copied);
}

} // namespace

QCoro::Task<std::optional<QString>> Output::save(const QImage &image)
{
    return saveImage(image, false);
}

QCoro::Task<std::optional<QString>> Output::copyAndSave(const QImage &image, qreal scale)
{
    const ExportFormat format = ExportFormat::current();
    if (format != ExportFormat(ExportFormat::png)) {
        copy(image, scale);
        co_return co_await saveImage(image, true);
    }
    const QString folder = Prefs::saveDir();
    const QString name = fileName(QDateTime::currentDateTime(), format.ext());
    // The clipboard takes the bytes' future itself; the save is the one continuation of it
    // (a future has room for one).
    // The encoding's time goes with it to the save's log line (the future only has room for
    // the bytes the clipboard shares).
    auto encodingMs = std::make_shared<std::atomic<qint64>>(0);
    QFuture<QByteArray> png = QtConcurrent::run(workPool(), [image, encodingMs] {
        QElapsedTimer clock;
        clock.start();
        const EncodedImage encoded = encodePng(image);
        *encodingMs = clock.elapsed();
        return encoded.ok() ? encoded.data : QByteArray();
    });
    QGuiApplication::clipboard()->setMimeData(new ClipboardImage(withScale(image, scale), png));
    QFuture<Written> job =
        png.then(workPool(), [image, format, folder, name, encodingMs](const QByteArray &bytes) {
            return writeEncoded(
                image, format, folder, name,
                [&] {
                    return bytes.isEmpty()
                               ? EncodedImage::failure(QStringLiteral("PNG: out of memory"))
                               : EncodedImage{bytes, {}};
                },
                encodingMs->load());
        });
    co_return reportSaved(co_await job, true);
}

void Output::copyAndSave(const QImage &image, qreal scale,
                         std::function<void(const std::optional<QString> &)> done)
{
    launch(copyAndSave(image, scale), qApp,
           [done = std::move(done)](const std::optional<QString> &path) { done(path); });
}

Output::Target Output::saveAsTarget(const QString &chosen, ExportFormat format)
{
    QString suffix = QFileInfo(chosen).suffix().toLower();
    if (suffix == QLatin1String("jpeg"))
        suffix = QStringLiteral("jpg");
    else if (suffix == QLatin1String("tif"))
        suffix = QStringLiteral("tiff");
    for (const ExportFormat candidate : ExportFormat::allCases())
        if (candidate.ext() == suffix)
            return {chosen, candidate};
    return {chosen + QLatin1Char('.') + format.ext(), format};
}

QFileDialog *Output::saveAs(const QImage &image, bool copied)
{
    const ExportFormat format = ExportFormat::current();
    auto *dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(Prefs::saveDir());
    dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(format.name(), format.ext()));
    dialog->setDefaultSuffix(format.ext());
    dialog->selectFile(fileName());
    QObject::connect(
        dialog, &QFileDialog::fileSelected, dialog, [image, format, copied](const QString &path) {
            if (path.isEmpty())
                return;
            // The name decides the format, so the file's bytes match its extension.
            const Target target = saveAsTarget(path, format);
            auto writing = [image, target] {
                return writeChosen(image, target.format, target.path);
            };
            // The dialog is gone by the time the file is written: continue on the application.
            runThen(qApp, std::move(writing), [path = target.path, copied](const QString &error) {
                if (error.isEmpty())
                    Toast::show(LF(QStringLiteral("已保存：%@"), {QFileInfo(path).fileName()}));
                else
                    Toast::show(saveFailedMessage(error, copied), copied ? 4 : 1.8);
            });
        });
    dialog->open();
    return dialog;
}

} // namespace vistrel
