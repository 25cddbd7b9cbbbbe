/*
 * Replaces files whole, reads regular files up to a size limit, and opens a chain of folders owned
 * by the current user. Writing goes to QSaveFile's temporary file, which takes the target's place
 * on commit. Reading and the folder walk check the descriptor already opened rather than the path
 * again, so swapping the name between check and use changes nothing.
 */
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::SafeFile {

// Returns empty text on success. A file the caller has already opened is used as it is.
QString commit(QSaveFile &file, const QByteArray &data)
{
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(data) != data.size() || !file.flush()) {
        // Read first, because cancelling puts an error of its own in the file.
        const QString error = file.errorString();
        file.cancelWriting();
        file.commit(); // removes the temporary file; the old one stays
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString replace(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    return commit(file, data);
}

std::unique_ptr<QFile> openRegular(const QString &path, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::unique_ptr<QFile>();
    };
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(qt_error_string(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int code = errno;
        ::close(fd);
        return fail(S_ISREG(info.st_mode) ? qt_error_string(code) : QStringLiteral("不是普通文件"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>(path);
    // On success the QFile closes the descriptor; on failure it has not taken it, so it is closed
    // by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file->errorString());
    }
    return file;
}

ReadResult readRegular(const QString &path, qint64 maxBytes)
{
    ReadResult result;
    const std::unique_ptr<QFile> file = openRegular(path, &result.error);
    if (!file)
        return result;
    // The size can change while reading: read one byte more than allowed to know.
    QByteArray data = file->read(maxBytes + 1);
    // With a limit of 10, 11 bytes are asked for: getting 10 passes, getting 11 means too large
    // and no data is returned.
    if (data.size() > maxBytes) {
        result.tooLarge = true;
        result.error = QStringLiteral("超过 %1 字节").arg(maxBytes);
        return result;
    }
    // The returned bytes alone can't tell a failed read from a short file.
    if (file->error() != QFileDevice::NoError) {
        result.error = file->errorString();
        return result;
    }
    result.data = std::move(data);
    return result;
}

PrivateFolder::PrivateFolder(const QString &base, const QStringList &names)
    : path_(QDir::cleanPath(base))
{
    QDir().mkpath(path_);
    int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failure_ = errno;
        return;
    }
    // Each name is made and opened relative to its parent's descriptor, which is then closed, so
    // one descriptor is carried from step to step.
    for (qsizetype i = 0; i < names.size(); ++i) {
        path_ += QLatin1Char('/') + names[i];
        const QByteArray name = QFile::encodeName(names[i]);
        if (::mkdirat(fd, name.constData(), 0700) != 0 && errno != EEXIST) {
            failure_ = errno;
            ::close(fd);
            return;
        }
        const int next =
            ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Kept now, since close may change errno.
        const int code = errno;
        ::close(fd);
        if (next < 0) {
            // A link (ELOOP) or a file (ENOTDIR) where our folder should be.
            failure_ = code == ELOOP || code == ENOTDIR ? notOwnFolder : code;
            return;
        }
        struct stat st {};
        if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            failure_ = notOwnFolder;
            ::close(next);
            return;
        }
        // Only the last folder is tightened: 0755 & 077 is 055, so it becomes 0700, while a parent
        // keeps its mode.
        if (i == names.size() - 1 && (st.st_mode & 077) != 0)
            ::fchmod(next, 0700);
        fd = next;
    }
    // Reached only when the whole chain passed; the destructor closes it.
    fd_ = fd;
}

PrivateFolder::~PrivateFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace vistrel::SafeFile
