#pragma once

#include "core/ExportFormat.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QFileDialog;

namespace vistrel {

// How finished images leave the program: the clipboard, the screenshots folder, a file the
// user picks. Main thread; encoding and writing run on worker threads.
class Output {
public:
    // The image as the rest of the program shows it: its point size is the pixel size
    // divided by the scale (the pixels are not resampled).
    static QImage withScale(const QImage &image, qreal scale);

    // PNG at the standard setting; nothing when the image cannot be encoded.
    static std::optional<QByteArray> png(const QImage &image);

    // Replaces the clipboard with the image (with its scale) and its PNG, which is made
    // only when a program asks for it.
    static void copy(const QImage &image, qreal scale);
    static void copyText(const QString &text);

    // "Vistrel yyyy-MM-dd HH.mm.ss.<ext>" for now and the current export format.
    static QString fileName();
    static QString fileName(const QDateTime &when, const QString &ext);
    // The n-th candidate of a name: the name itself for 1, then "name (n).ext".
    static QString numbered(const QString &name, int n);

    // Saves into the screenshots folder under a fresh name in the current export format.
    // The path written, or nothing after the toast "保存失败：%@" with the folder and the
    // reason (or why the image cannot be encoded).
    static QCoro::Task<std::optional<QString>> save(const QImage &image);

    // copy() and then save(), as the save actions of a capture do; a failure toast adds that
    // the image is on the clipboard. When the export format
    // is PNG, one encoding at the standard setting serves the clipboard and the file, so the
    // two do not share the machine for two encodings of the same pixels.
    static QCoro::Task<std::optional<QString>> copyAndSave(const QImage &image, qreal scale);
    // The same for callers that are no coroutines: `done` gets the path or nothing (after
    // the failure toast) on the main thread.
    static void copyAndSave(const QImage &image, qreal scale,
                            std::function<void(const std::optional<QString> &)> done);

    // Lets the user choose name and folder in a file dialog that starts in the
    // screenshots folder, without blocking; writes there and confirms with a toast.
    // Returns the dialog (it deletes itself when closed). `copied` when the image is on the
    // clipboard already, which a failure then says.
    static QFileDialog *saveAs(const QImage &image, bool copied = false);

    // Where Save As writes and in which format, so that the bytes always match the name: a
    // name ending in a known image extension (any case; "jpeg" and "tif" too) is written in
    // that format; any other name gets the chosen format's extension added.
    struct Target {
        QString path;
        ExportFormat format;
    };
    static Target saveAsTarget(const QString &chosen, ExportFormat format);

    // Writes the data under a name that no file has yet in the folder (the name, then
    // "name (2).ext", "name (3).ext", …). The name is taken only by the complete file:
    // the bytes go to a hidden temporary file first, which is removed when anything fails.
    // Safe on any thread.
    struct Written {
        QString path;
        QString error; // empty on success
    };
    static Written writeFresh(const QString &folder, const QString &name, const QByteArray &data);
};

} // namespace vistrel
