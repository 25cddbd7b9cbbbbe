#pragma once

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vistrel {

class HUDPanel;
class OverlayView;

// The windows an overlay view picked with Shift-click: their highlights (each window at
// full brightness with a green border), the bar that counts them, and its actions, which
// compose the windows into one image (renderMulti) and copy, save, frame or pin it. One
// lives with each view that picked something; main thread only.
class MultiPick : public QObject {
    Q_OBJECT
public:
    // The view's pick, made on first use.
    static MultiPick &of(OverlayView &view);
    // The view's pick when it has one.
    static MultiPick *find(const OverlayView &view);

    // Rebuilds the highlights and the bar from the view's picked windows and desktop choice.
    void refresh();
    // The composed image in the display's pixels, or nothing (no window picked, no bitmap).
    std::optional<QImage> render() const;

    // The bar's actions; each ends the capture and hands the image on. Nothing happens (and
    // the overlay stays) when no image can be made.
    void done();
    void save();
    void shell();
    void pin();

    HUDPanel *bar() const { return bar_; }
    QLabel *label() const { return label_; }
    // The highlight widgets shown now, one per picked window.
    QList<QWidget *> highlights() const;
    // The bar's buttons, by their (localized) titles.
    QPushButton *button(const QString &title) const;
    // Whether the desktop picture has been read (it is read once the desktop is chosen).
    bool desktopPictureReady() const;

private:
    explicit MultiPick(OverlayView &view);
    // Runs `act` with the composed image, once the desktop picture is read when it is used.
    void withImage(const std::function<void(const QImage &image, qreal scale, int count)> &act);

    OverlayView &view_;
    HUDPanel *bar_ = nullptr;
    QLabel *label_ = nullptr;
    QList<QPointer<QWidget>> highlights_;
    std::optional<QFuture<QImage>> desktop_;
    bool acting_ = false;
};

// Lets every overlay view pick several windows with Shift-click (OverlayHooks).
void installMultiPick();

} // namespace vistrel
