#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFile;
class QSaveFile;

namespace vistrel::SafeFile {

// Writes the data into an open QSaveFile, flushes it and commits; when any of that fails the
// write is cancelled and the file that was there stays as it was. Empty on success, else the
// reason. (QSaveFile::commit() alone reports success when only its last flush failed, and
// then puts a short file in place of the old one.)
QString commit(QSaveFile &file, const QByteArray &data);

// Replaces the file at path with the data in one step (see commit()).
QString replace(const QString &path, const QByteArray &data);

// Opens the path for reading when it names a regular file (after links), without ever
// blocking on a FIFO or a device. Null with the reason otherwise.
std::unique_ptr<QFile> openRegular(const QString &path, QString *error = nullptr);

// The whole content of a regular file of at most maxBytes bytes (see openRegular()).
struct ReadResult {
    std::optional<QByteArray> data;
    QString error; // set when data is not
    bool tooLarge = false;
};
ReadResult readRegular(const QString &path, qint64 maxBytes);

// What `failure` holds when a folder of the program's own is a link, not a folder, or not the
// user's.
constexpr int notOwnFolder = -1;

// A folder the program keeps for itself below a folder of the user's. `base` (the user's, such
// as ~/.cache) is made when missing, through links as the user set them up; below it each of
// `names` is made private (0700) when missing and opened without following a link, and must
// be a real folder of this user: a link there is refused, never followed, so that nothing of
// the user's is made or changed behind it. The last folder is made private when it is not.
class PrivateFolder {
public:
    PrivateFolder(const QString &base, const QStringList &names);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int handle() const { return fd_; } // the last folder, open for the *at() calls
    // The last folder when it is open; otherwise the one of the way that failed.
    QString path() const { return path_; }
    // The system's error number of the failure, or notOwnFolder; 0 when open.
    int failure() const { return failure_; }

private:
    int fd_ = -1;
    QString path_;
    int failure_ = 0;
};

} // namespace vistrel::SafeFile
