/*
 * Builds the window for a finished capture and carries out its buttons. The constructor takes its
 * geometry from place() and layout(), and scales the image itself unless it is handed a picture of
 * exactly the size shownPixels() gives. The buttons pass on the full image_, not the scaled
 * picture. Sharing takes a longer path: shareFolder() on the main thread, writeShareFile() on the
 * thread pool, then openShareMenu() back on the main thread with a path or an error.
 */
#include "longshot/LongResultWindow.h"

#include "capture/ScreenLayout.h"
#include "core/Background.h"
#include "core/Localization.h"
#include "core/OpenWith.h"
#include "gfx/Downscale.h"
#include "gfx/FlippedView.h"
#include "output/ConfirmedOutput.h"
#include "output/HandOffs.h"
#include "output/Output.h"
#include "output/Toast.h"
#include "platform/DesktopLauncher.h"
#include "platform/SafeFile.h"
#include "platform/WindowActivation.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace vistrel {

QString LongResultWindow::shareFolder(QString *error)
{
    // Removed at quit; made again when something (a cleaner of old temporary files) took it.
    static std::unique_ptr<QTemporaryDir> dir;
    if (dir && QFileInfo(dir->path()).isDir())
        return dir->path();
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vistrel-XXXXXX"));
    if (!dir->isValid()) {
        // The reason is copied out first, as the reset below destroys the object that holds it.
        if (error)
            *error = dir->errorString();
        dir.reset();
        return {};
    }
    // A static initializer runs once, so the quit handler is connected once however often the
    // folder is made again. It resets the static pointer itself and so removes whichever folder is
    // current by then.
    static const bool cleared = [] {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { dir.reset(); });
        return true;
    }();
    Q_UNUSED(cleared);
    return dir->path();
}

// Works in points. 1600 × 8000 pixels at scale 2 are 800 × 4000 points; on a visible area of 1920
// × 1040 the width stays 800 and the height is capped at 936, the rest being scrolled. An image
// 1500 points wide is held to 1152, and its 4000 points of height shrink in proportion to 3072.
LongResultWindow::Size LongResultWindow::layout(QSize pixels, qreal scale, const QRectF &visible)
{
    const qreal a = pixels.width() / scale;
    const qreal h = pixels.height() / scale;
    Size s;
    // The outer min lets the 60% cap win over the minimum of 360 on a very narrow screen. An image
    // narrower than 360 is not stretched, since imageWidth below stops at its own width.
    s.width = std::min(visible.width() * 0.6, std::max<qreal>(360, a));
    s.height = std::min(visible.height() * 0.9, h + 60);
    s.imageWidth = std::min(s.width, a);
    s.imageHeight = a > 0 ? s.imageWidth / a * h : 0;
    return s;
}

LongResultWindow::Place LongResultWindow::place()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the window still gets a usable size; the constructor then leaves its
    // position alone.
    if (!screen)
        return {QRectF(0, 0, 1200, 800), qApp->devicePixelRatio()};
    return {QRectF(screen->availableGeometry()), screen->devicePixelRatio()};
}

QSize LongResultWindow::shownPixels(QSize pixels, qreal scale, const Place &where)
{
    // Replaces a bad scale by 1 just as the constructor does, so a picture scaled ahead by the
    // caller matches the size expected there.
    const Size size = layout(pixels, scale > 0 ? scale : 1, where.visible);
    return (QSizeF(size.imageWidth, size.imageHeight) * where.pixelRatio).toSize();
}

LongResultWindow *LongResultWindow::show(const QImage &image, qreal scale, bool share,
                                         LongShotEnd end, QImage shown)
{
    auto *window = new LongResultWindow(image, scale, std::move(shown));
    // Qualified because the static show() of this class hides the inherited one.
    window->QWidget::show();
    // Finished by a global key, the capture's window still comes to the front.
    vistrel::activateWindow(window);
    if (!share) {
        const LongShotEndToast toast = copiedToast(end);
        Toast::show(toast.text, toast.seconds);
    } else {
        QPointer<LongResultWindow> w(window);
        // The menu is placed by the share button's position on the screen, so the event loop first
        // gets time to show the window. The user may close it within that time, which deletes it.
        QTimer::singleShot(200, window, [w] {
            if (w)
                w->shareAction();
        });
    }
    return window;
}

LongResultWindow::LongResultWindow(const QImage &image, qreal scale, QImage shown)
    : image_(image), scale_(scale > 0 ? scale : 1), handOffs_(HandOffs::shared())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("longshot.result"));
    setWindowTitle(LF(QStringLiteral("长截图 %@ × %@"),
                      {QString::number(image.width()), QString::number(image.height())}));
    const Place where = place();
    const Size size = layout(image.size(), scale_, where.visible);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("longshot.result.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: rgb(51,51,51); }"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background: rgb(51,51,51);"));
    auto *page = new FlippedView(QRectF(0, 0, size.imageWidth, size.imageHeight));
    auto *picture = new QLabel(page);
    picture->setGeometry(0, 0, qRound(size.imageWidth), qRound(size.imageHeight));
    // Shown at its natural size when it fits, scaled down to the width otherwise.
    const QSize target = shownPixels(image.size(), scale_, where);
    // A null picture, or one scaled for a screen that has changed since, fails this test and is
    // made anew here.
    if (shown.size() != target)
        shown = gfx::scaledDown(image, target);
    QPixmap pixmap = QPixmap::fromImage(std::move(shown));
    // Makes the pixmap measure points again: at a ratio of 1.5, 1200 pixels fill a label 800 wide.
    pixmap.setDevicePixelRatio(where.pixelRatio);
    picture->setPixmap(pixmap);
    page->setFixedSize(picture->size());
    scroll->setWidget(page);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(scroll, 1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);
    struct Button {
        const char *title;
        void (LongResultWindow::*action)();
        bool shown;
    };
    // Pin and AI edit get a button only where the program has set the matching hand-off.
    const Button buttons[] = {
        {"复制", &LongResultWindow::copyAction, true},
        {"保存", &LongResultWindow::saveAction, true},
        {"另存为…", &LongResultWindow::saveAsAction, true},
        {"贴到屏幕", &LongResultWindow::pinAction, bool(handOffs_.pin)},
        {"分享…", &LongResultWindow::shareAction, true},
        {"AI 美化", &LongResultWindow::aiAction, bool(handOffs_.editWithAI)},
    };
    for (const Button &b : buttons) {
        if (!b.shown)
            continue;
        const QString title = L(QString::fromUtf8(b.title));
        auto *button = new QPushButton(menuTitle(title));
        button->setAutoDefault(false);
        button->setToolTip(title);
        connect(button, &QPushButton::clicked, this, b.action);
        row->addWidget(button);
        // The share menu is anchored on this button, so shareAction() and openShareMenu() do
        // nothing without it.
        if (b.action == &LongResultWindow::shareAction)
            shareButton_ = button;
    }
    row->addStretch(1);
    column->addLayout(row);

    resize(qRound(size.width + 20), qRound(size.height));
    // Must follow resize(), as rect() has to have its final size for the centring to come out
    // right.
    if (QGuiApplication::primaryScreen())
        move(where.visible.toRect().center() - rect().center());
}

void LongResultWindow::copyAction()
{
    copyConfirmed(image_, scale_);
}

void LongResultWindow::saveAction()
{
    saveConfirmed(image_);
}

void LongResultWindow::saveAsAction()
{
    Output::saveAs(image_);
}

void LongResultWindow::pinAction()
{
    const auto &pin = handOffs_.pin;
    // Checked again because this method is public and can be called where no button was made.
    if (!pin)
        return;
    // A pin centred on the pointer, at most 600 points high; `at` is y-up global points.
    const QPointF up = ScreenLayout::current().flip(QPointF(QCursor::pos()));
    const qreal w = image_.width() / scale_;
    const qreal ht = std::min<qreal>(600, image_.height() / scale_);
    // Only the height is capped; the image goes along whole. With 800 × 4000 points and the
    // pointer at (1000, 500), the rectangle starts at (600, 200) and measures 800 × 600.
    pin(image_, scale_, QRectF(up.x() - w / 2, up.y() - ht / 2, w, ht));
}

void LongResultWindow::aiAction()
{
    if (const auto &edit = handOffs_.editWithAI)
        edit(image_, scale_);
}

LongResultWindow::ShareFile LongResultWindow::writeShareFile(const QImage &image,
                                                             const QString &folder)
{
    const std::optional<QByteArray> png = Output::png(image);
    if (!png)
        return {{}, L(QStringLiteral("图片无法编码"))};
    // Only the last suffix is swapped, so the name ends in .png whatever format saved images use.
    const QString name = QFileInfo(Output::fileName()).completeBaseName() + QStringLiteral(".png");
    const QString path = QDir(folder).filePath(name);
    // An empty string means the file was written.
    const QString error = SafeFile::replace(path, *png);
    if (!error.isEmpty())
        return {{}, error};
    return {path, {}};
}

void LongResultWindow::shareAction()
{
    // A second click while the file is being written is dropped, so one writing job runs per
    // window.
    if (!shareButton_ || sharing_)
        return;
    QString why;
    const QString folder = shareFolder(&why);
    if (folder.isEmpty()) {
        // A failure opens the menu too, which then shows the reason.
        openShareMenu({{}, why});
        return;
    }
    // A tall image takes seconds to encode: on the thread pool, the window busy meanwhile.
    sharing_ = true;
    setCursor(Qt::BusyCursor);
    // Captures its own QImage, which shares the pixels, and no `this`, so the job stays valid if
    // the window is deleted while it runs.
    auto writing = [image = image_, folder] { return writeShareFile(image, folder); };
    // Dropped when the window closes first.
    runThen(this, std::move(writing), [this](const ShareFile &file) {
        sharing_ = false;
        unsetCursor();
        openShareMenu(file);
    });
}

void LongResultWindow::openShareMenu(const ShareFile &file)
{
    if (!shareButton_)
        return;
    // No system sharing picker here: the ways a file leaves for other programs.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("longshot.share"));
    // The actions run after this method has returned, when `file` may be gone, so they capture
    // this copy.
    const QString path = file.path;
    if (path.isEmpty()) {
        // Said in the menu itself, where the file would have been offered.
        QAction *why =
            menu->addAction(menuTitle(LF(QStringLiteral("分享的文件无法写入：%@"), {file.error})));
        why->setObjectName(QStringLiteral("longshot.share.error"));
        why->setEnabled(false);
        menu->addSeparator();
    }
    QAction *open =
        menu->addAction(menuTitle(L(QStringLiteral("用默认图片应用打开"))), this, [path] {
            const QString app = OpenWith::defaultApp();
            const QString error = app.isEmpty() ? L(QStringLiteral("没有找到能打开图片的应用"))
                                                : OpenWith::launch(app, path);
            if (!error.isEmpty())
                Toast::show(LF(QStringLiteral("打开失败：%@"), {error}), 3);
        });
    QAction *reveal = menu->addAction(menuTitle(L(QStringLiteral("在文件管理器中显示"))), this,
                                      [path] { DesktopLauncher::shared().reveal(path); });
    QAction *copyPath = menu->addAction(menuTitle(L(QStringLiteral("复制文件路径"))), this, [path] {
        Output::copyText(path);
        Toast::show(L(QStringLiteral("已复制")));
    });
    // Without a file the entries stay visible but cannot be chosen, so the actions above never run
    // with an empty path.
    for (QAction *needsFile : {open, reveal, copyPath})
        needsFile->setEnabled(!path.isEmpty());
    // Above the button, as a picker anchored on its upper edge would stand.
    const QSize hint = menu->sizeHint();
    // The height is measured after all entries are in, so the menu's lower edge meets the button's
    // top: a menu 120 high over a button at y 900 opens at 780. popup() returns at once, and the
    // menu deletes itself when closed.
    menu->popup(shareButton_->mapToGlobal(QPoint(0, -hint.height())));
}

} // namespace vistrel
