#pragma once

#include <QFileDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace vistrel {

// Lets the user pick one image file and hands it on decoded, without blocking: the file
// dialog is not modal and the file is read on the work pool. One dialog at a time; a second
// request brings the open one to the front and takes over its continuation. While a file is
// read the pointer is busy over our windows and, past a moment, a toast says "处理中…" (a
// very large image takes many seconds to decode).
class ImageOpener : public QObject {
    Q_OBJECT
public:
    explicit ImageOpener(QObject *parent = nullptr);
    ~ImageOpener() override;

    // Shows the dialog with the title, in the screenshots folder (else Pictures, else the home
    // folder) with no file name filled in. Cancelling does nothing; a file that cannot be decoded
    // shows the toast "无法打开这张图片", one larger than largestImageBytes says its size; a
    // decoded image (turned as the file says) goes to done on the main thread.
    void choose(const QString &title, std::function<void(const QImage &)> done);

    // The largest image the program reads: its own scrolling captures reach 60,000 pixels
    // along the scroll, across a side of up to 8192 pixels, at 4 bytes a pixel.
    static constexpr qint64 largestImageBytes = 60000LL * 8192 * 4;
    // Lets Qt's image readers allocate images up to largestImageBytes (they refuse anything
    // above 128 MB otherwise). Process-wide; done once, on the main thread, by the first
    // opener.
    static void allowLargestImages();

    struct Decoded {
        QImage image; // null when the file cannot be read
        QSize size;   // the size the file declares, when it tells
        bool tooLarge = false;
    };
    // Reads and decodes the file (any thread): what Qt reads, and HEIC/HEIF through libheif.
    static Decoded decode(const QString &path);

    // The dialog on screen, or null.
    QFileDialog *dialog() const { return dialog_; }

    // Decodes the file off the main thread and continues as if it had been chosen.
    void open(const QString &path);
    // Whether a file is being read.
    bool reading() const { return reading_ > 0; }

    // Called on the reading thread as each read begins (tests hold reads with it). Set it
    // while no read runs; an empty function removes it.
    static void setReadingHook(std::function<void()> hook);

private:
    void setReading(bool reading);

    QPointer<QFileDialog> dialog_;
    std::function<void(const QImage &)> done_;
    int reading_ = 0;
    bool busyToast_ = false;
};

} // namespace vistrel
