#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace vistrel::SafeFile
