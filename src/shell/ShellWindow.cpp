#include "shell/ShellWindow.h"

#include "capture/OwnWindows.h"
#include "capture/ScreenLayout.h"
#include "core/Background.h"
#include "core/Localization.h"
#include "core/Prefs.h"
#include "output/ConfirmedOutput.h"
#include "output/HandOffs.h"
#include "output/Output.h"
#include "pin/PinWindow.h"
#include "shell/SegmentedControl.h"
#include "shell/Shell.h"
#include "shell/ShellPreview.h"

#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vistrel {

namespace {

QList<ShellWindow *> &windows()
{
    static QList<ShellWindow *> list;
    return list;
}

QStringList styleNames()
{
    QStringList names;
    for (ShellStyle style : kShellStyles)
        names.append(shellStyleName(style));
    return names;
}

QStringList backgroundNames()
{
    QStringList names;
    for (ShellBackground background : kShellBackgrounds)
        names.append(shellBackgroundName(background));
    return names;
}

} // namespace

ShellWindow *ShellWindow::open(const QImage &image, qreal scale, const HandOffs &handOffs)
{
    if (image.isNull())
        return nullptr;
    auto *window = new ShellWindow(image, scale > 0 && std::isfinite(scale) ? scale : 1, handOffs);
    windows().append(window);
    OwnWindows::add(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QList<ShellWindow *> ShellWindow::openWindows()
{
    return windows();
}

ShellWindow::ShellWindow(const QImage &image, qreal scale, const HandOffs &handOffs)
    : QWidget(nullptr, Qt::Window), source_(image), scale_(scale), handOffs_(handOffs)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(L(QStringLiteral("带壳截图")));

    preview_ = new ShellPreview(this);
    styleControl_ = new SegmentedControl(styleNames(), this);
    bgControl_ = new SegmentedControl(backgroundNames(), this);
    const ShellChoice stored = storedShellChoice(PrefStore::shared());
    styleControl_->setSelected(int(stored.style));
    bgControl_->setSelected(int(stored.background));
    connect(styleControl_, &SegmentedControl::activated, this, &ShellWindow::refreshPreview);
    connect(bgControl_, &SegmentedControl::activated, this, &ShellWindow::refreshPreview);

    // The pickers on the left, the buttons on the right, in two rows: the frame picker with
    // copy, save and save as; the background picker with pin and AI. All five buttons beside
    // the seven backgrounds would not fit the window in English or Japanese.
    auto *bottom = new QGridLayout();
    bottom->setHorizontalSpacing(8);
    bottom->setVerticalSpacing(10);
    bottom->setColumnStretch(2, 1);
    bottom->addWidget(new QLabel(L(QStringLiteral("外壳")), this), 0, 0);
    bottom->addWidget(styleControl_, 0, 1, Qt::AlignLeft);
    bottom->addWidget(new QLabel(L(QStringLiteral("背景")), this), 1, 0);
    bottom->addWidget(bgControl_, 1, 1, Qt::AlignLeft);
    QHBoxLayout *buttonRows[2] = {new QHBoxLayout(), new QHBoxLayout()};
    for (int row = 0; row < 2; ++row) {
        buttonRows[row]->setSpacing(6);
        buttonRows[row]->addStretch(1);
        bottom->addLayout(buttonRows[row], row, 3);
    }
    const auto addButton = [&](int row, const QString &title, void (ShellWindow::*action)()) {
        auto *button = new QPushButton(menuTitle(title), this);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        buttonRows[row]->addWidget(button);
        return button;
    };
    addButton(0, L(QStringLiteral("复制")), &ShellWindow::copyAction);
    addButton(0, L(QStringLiteral("保存")), &ShellWindow::saveAction);
    addButton(0, L(QStringLiteral("另存为…")), &ShellWindow::saveAsAction);
    addButton(1, L(QStringLiteral("贴到屏幕")), &ShellWindow::pinAction);
    aiButton_ = addButton(1, L(QStringLiteral("AI 美化")), &ShellWindow::aiAction);
    // Offered once the AI image window is part of the program.
    aiButton_->setVisible(bool(handOffs_.editWithAI));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(14);
    column->addWidget(preview_, 1);
    column->addLayout(bottom);

    // Never narrower than the texts need (the layout's minimum), however the window is sized.
    const QSize least = column->minimumSize();
    setMinimumSize(std::max(700, least.width()), std::max(480, least.height()));
    resize(900, 640);
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        setScreen(screen);
        move(screen->availableGeometry().center() - rect().center());
    }

    // Return copies, wherever the keyboard focus is in the window.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &ShellWindow::copyAction);

    refreshPreview();
}

ShellWindow::~ShellWindow()
{
    windows().removeAll(this);
}

ShellChoice ShellWindow::choice() const
{
    ShellChoice choice;
    choice.style = shellStyleFromRaw(styleControl_->selected()).value_or(choice.style);
    choice.background = shellBackgroundFromRaw(bgControl_->selected()).value_or(choice.background);
    return choice;
}

void ShellWindow::choose(ShellChoice choice)
{
    styleControl_->setSelected(int(choice.style));
    bgControl_->setSelected(int(choice.background));
    refreshPreview();
}

std::optional<QImage> ShellWindow::result() const
{
    return result_;
}

void ShellWindow::refreshPreview()
{
    storeShellChoice(PrefStore::shared(), choice());
    // The framed image of the old choice is no longer what the buttons act on; the preview
    // keeps showing it until the new one is ready.
    result_.reset();
    if (!rendering_)
        startRender();
}

void ShellWindow::startRender()
{
    rendering_ = true;
    const ShellChoice wanted = choice();
    const QImage source = source_;
    const qreal scale = scale_;
    // Framing a large capture takes a good part of a second: off the main thread, one
    // framing at a time (a choice made meanwhile is framed next).
    auto frame = [source, scale, wanted] {
        return Shell::render(source, scale, wanted.style, wanted.background);
    };
    runThen(this, std::move(frame),
            [this, wanted](const std::optional<QImage> &framed) { renderDone(wanted, framed); });
}

void ShellWindow::renderDone(ShellChoice framedChoice, const std::optional<QImage> &framed)
{
    rendering_ = false;
    if (framedChoice != choice()) {
        startRender();
        return;
    }
    result_ = framed;
    if (framed)
        preview_->setImage(*framed, scale_);
    // Actions asked for while framing run now; after a failure they have nothing to act on.
    const QList<std::function<void(const QImage &)>> waiting = std::exchange(waiting_, {});
    if (framed) {
        for (const auto &action : waiting)
            action(*framed);
    }
}

void ShellWindow::whenReady(std::function<void(const QImage &)> action)
{
    if (result_)
        action(*result_);
    else if (rendering_)
        waiting_.append(std::move(action));
}

void ShellWindow::copyAction()
{
    whenReady([this](const QImage &framed) { copyConfirmed(framed, scale_); });
}

void ShellWindow::saveAction()
{
    whenReady([](const QImage &framed) { saveConfirmed(framed); });
}

void ShellWindow::saveAsAction()
{
    whenReady([](const QImage &framed) { Output::saveAs(framed); });
}

void ShellWindow::pinAction()
{
    whenReady([this](const QImage &framed) {
        const QPointF pointer = ScreenLayout::current().flip(QPointF(QCursor::pos()));
        PinWindow::pin(framed, scale_, shellPinRect(QSizeF(framed.size()) / scale_, pointer),
                       handOffs_);
    });
}

void ShellWindow::aiAction()
{
    whenReady([this](const QImage &framed) {
        if (const auto editWithAI = handOffs_.editWithAI)
            editWithAI(framed, scale_);
    });
}

void ShellWindow::closeEvent(QCloseEvent *event)
{
    windows().removeAll(this);
    OwnWindows::remove(this);
    QWidget::closeEvent(event);
}

} // namespace vistrel
