#include "platform/SafeFile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistrel::SafeFile {

QString commit(QSaveFile &file, const QByteArray &data)
{
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(data) != data.size() || !file.flush()) {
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
    if (data.size() > maxBytes) {
        result.tooLarge = true;
        result.error = QStringLiteral("超过 %1 字节").arg(maxBytes);
        return result;
    }
    if (file->error() != QFileDevice::NoError) {
        result.error = file->errorString();
        return result;
    }
    result.data = std::move(data);
    return result;
}

} // namespace vistrel::SafeFile
