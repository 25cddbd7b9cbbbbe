#pragma once

#include "shell/ShellWindowModel.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace vistrel {

struct HandOffs;
class SegmentedControl;
class ShellPreview;

// Where a capture gets its device or window frame: a live preview of the framed image with
// a choice of frame and backdrop (remembered for the next window), and buttons to copy,
// save, save as, pin or hand the framed image to the AI window. Return copies. The window
// stays open after every action, so one capture can give several variants; any number can
// be open. Framing runs on a worker thread; the preview shows each result when it is ready.
class ShellWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a window framing the image (pixels; `scale` pixels per point, kept for the
    // framed result) and brings it to the front with the keyboard. Returns the window,
    // which lives until the user closes it; null for an empty image. The AI button is
    // offered where `handOffs` has the AI window, and a pin's menu offers what `handOffs`
    // has; they must outlive the window and its pins (the program's last as long as it
    // does).
    static ShellWindow *open(const QImage &image, qreal scale, const HandOffs &handOffs);

    // Every shell window on screen, oldest first.
    static QList<ShellWindow *> openWindows();

    ~ShellWindow() override;

    const QImage &source() const { return source_; }
    qreal scale() const { return scale_; }
    ShellChoice choice() const;
    // Picks a frame and backdrop as the pickers do: remembered at once and framed anew.
    void choose(ShellChoice choice);

    // The framed image of the current choice; nothing while it is being made or when it
    // could not be made.
    std::optional<QImage> result() const;
    bool rendering() const { return rendering_; }

    // The buttons. While the framed image of the current choice is still being made, an
    // action waits for it; after a failed framing it does nothing.
    void copyAction();
    void saveAction();
    void saveAsAction();
    void pinAction();
    void aiAction();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ShellWindow(const QImage &image, qreal scale, const HandOffs &handOffs);

    void refreshPreview();
    void startRender();
    void renderDone(ShellChoice choice, const std::optional<QImage> &framed);
    void whenReady(std::function<void(const QImage &)> action);

    QImage source_;
    qreal scale_ = 1;
    const HandOffs &handOffs_;
    ShellPreview *preview_ = nullptr;
    SegmentedControl *styleControl_ = nullptr;
    SegmentedControl *bgControl_ = nullptr;
    QPushButton *aiButton_ = nullptr;

    std::optional<QImage> result_;
    ShellChoice resultChoice_;
    bool rendering_ = false;
    QList<std::function<void(const QImage &)>> waiting_;
};

} // namespace vistrel
