#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QLabel;
class QWidget;

namespace vistrel {

class FailMessageView;
class PillButton;

// The windows of a running scrolling capture: the dashed ring just outside the region, the
// toolbar (direction, automatic scrolling, share, save, cancel, finish), the preview with its
// status line beside the region and the failure box over it. Each is a floating window of
// ours that never takes the focus; all of them are enrolled among our own windows, and
// close() takes them off the screen for good. Main thread.
class LongShotHud : public QObject {
    Q_OBJECT
public:
    // `points`: the region in Qt's global points.
    explicit LongShotHud(const QRect &points, QObject *parent = nullptr);
    ~LongShotHud() override;

    // Builds and shows the windows around the region; `visible` is the visible part of its
    // screen (Qt's global points).
    void show(const QRect &visible);
    void close();

    // The automatic-scrolling switch as running or stopped.
    void setAuto(bool running);
    // The direction buttons: the chosen one selected.
    void selectDirection(bool horizontal);
    // The status line ("准备中…" while nothing is stitched) and the direction buttons, which
    // stay open until the first rows are joined.
    void showStatus(int stitchedLength, bool horizontal, bool directionOpen);
    // The preview's size in pixels: what the end of the stitched image is fitted into (empty
    // while there is no preview).
    QSize previewBox() const;
    // Shows the end of what is stitched, already fitted into previewBox(); at most every 0.3 s
    // unless forced.
    void showPreview(const QImage &fitted, bool horizontal, bool force);
    void clearPreview();
    void showFail(const QString &message);
    void hideFail();
    // The toolbar and the failure box as pictures in the capture's log folder.
    void snapshot();

Q_SIGNALS:
    void directionChosen(bool horizontal);
    void autoClicked();
    void shareClicked();
    void saveClicked();
    void cancelClicked();
    void finishClicked();

private:
    void buildFrameWindow();
    void buildToolbar(const QRectF &regionUp, const QRectF &visibleUp);
    void buildPreview(const QRectF &regionUp, const QRectF &visibleUp);

    QRect points_;
    QPointer<QWidget> frameWindow_;
    QPointer<QWidget> toolbar_;
    QRectF toolbarUp_; // the toolbar's frame, y-up, for the preview to keep clear of
    QPointer<QWidget> previewWindow_;
    QPointer<QWidget> failWindow_;
    QPointer<QLabel> previewView_;
    QPointer<QLabel> previewLabel_;
    QPointer<FailMessageView> failView_;
    QPointer<PillButton> autoButton_;
    QPointer<PillButton> vRadio_;
    QPointer<PillButton> hRadio_;
    QElapsedTimer lastPreview_;
};

} // namespace vistrel
