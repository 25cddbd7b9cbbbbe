#pragma once

#include "longshot/LongShotEnd.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace vistrel {

struct HandOffs;

// The window that shows a finished scrolling capture: the whole image in a scroll area,
// fitted to the window's width and starting at its top, with copy, save, save as, pin,
// share and AI edit. Any number can be open; each deletes itself when closed.
class LongResultWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a window for the image (pixels; scale = pixels per point). Without `share` it
    // confirms that the image was copied, with the reason where the capture ended by itself
    // (`end`); with it, it opens its share menu right away.
    // `shown`: the image already scaled to shownPixels() (a tall image takes a while to
    // scale, so the caller does it on the work pool); else it is scaled here.
    static LongResultWindow *show(const QImage &image, qreal scale, bool share,
                                  LongShotEnd end = LongShotEnd::Finished, QImage shown = {});

    // The content size for an image of `pixels` at `scale` on a visible frame: the
    // window's content is W + 20 by H points, the image shown G wide.
    struct Size {
        qreal width = 0;  // W
        qreal height = 0; // H
        qreal imageWidth = 0;
        qreal imageHeight = 0;
    };
    static Size layout(QSize pixels, qreal scale, const QRectF &visible);

    // Where a new window opens: the free area of the primary screen and its pixels per point.
    // Main thread.
    struct Place {
        QRectF visible;
        qreal pixelRatio = 1;
    };
    static Place place();
    // The size in pixels the window shows an image of `pixels` at, opened at `where`.
    static QSize shownPixels(QSize pixels, qreal scale, const Place &where);

    const QImage &image() const { return image_; }

    void copyAction();
    void saveAction();
    void saveAsAction();
    void pinAction();
    void aiAction();
    void shareAction();

    // The file the share menu offers: its path, or why it could not be written.
    struct ShareFile {
        QString path;
        QString error; // set when path is not
    };
    // The image as PNG in `folder` under a saved image's name (any thread).
    static ShareFile writeShareFile(const QImage &image, const QString &folder);
    // The private folder (mode 0700) for those files, made again when it has gone; empty
    // with the reason in *error when it cannot be made. Main thread.
    static QString shareFolder(QString *error = nullptr);

private:
    LongResultWindow(const QImage &image, qreal scale, QImage shown);
    void openShareMenu(const ShareFile &file);

    QImage image_;
    qreal scale_;
    // What the buttons hand the image to: the program's hand-offs.
    const HandOffs &handOffs_;
    QPushButton *shareButton_ = nullptr;
    bool sharing_ = false; // the share file is being written
};

} // namespace vistrel
