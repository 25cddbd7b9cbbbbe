#pragma once

#include <QFileDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace vistrel {

// Lets the user pick one image file and hands it on decoded, without blocking: the file
// dialog is not modal and the file is read on a worker thread. One dialog at a time; a
// second request brings the open one to the front and takes over its continuation.
class ImageOpener : public QObject {
    Q_OBJECT
public:
    explicit ImageOpener(QObject *parent = nullptr);
    ~ImageOpener() override;

    // Shows the dialog with the title. Cancelling does nothing; a file that cannot be decoded shows
    // the toast "无法打开这张图片"; a decoded image (turned as the file says) goes to done on the
    // main thread.
    void choose(const QString &title, std::function<void(const QImage &)> done);

    // Reads and decodes the file (any thread); a null image when it cannot be read.
    static QImage decode(const QString &path);

    // The dialog on screen, or null.
    QFileDialog *dialog() const { return dialog_; }

    // Decodes the file off the main thread and continues as if it had been chosen.
    void open(const QString &path);

private:
    QPointer<QFileDialog> dialog_;
    std::function<void(const QImage &)> done_;
};

} // namespace vistrel
