#include "record/RecordResultWindow.h"

#include "record/RecordResultSteps.h"

#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "output/Toast.h"
#include "platform/WindowActivation.h"
#include "record/FrameView.h"
#include "record/RecordFiles.h"
#include "record/RecordRules.h"
#include "record/TrimBar.h"
#include "record/VideoFile.h"
#include "record/VideoPlayer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUuid>
#include <QVBoxLayout>

namespace vistrel {

namespace {

// Toasts appear in this band above the bottom edge of the screen.
constexpr int toastBand = 180;

} // namespace

namespace resultwindow {

QString workFile(const QString &path)
{
    return QFileInfo(path).dir().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                          QStringLiteral(".mp4"));
}

bool replaceWith(const QString &work, const QString &path, QString *error)
{
    if (record::replaceFile(work, path, error))
        return true;
    QFile::remove(work);
    return false;
}

QList<RecordResultWindow *> &allWindows()
{
    static QList<RecordResultWindow *> windows;
    return windows;
}

} // namespace resultwindow

using namespace resultwindow;

void RecordResultWindow::open(const QString &path, bool mixAudio)
{
    auto *window = new RecordResultWindow(path);
    window->show();
    // In front also after a stop by hotkey, which is no input event of this program.
    vistrel::activateWindow(window);
    if (mixAudio)
        window->mixDown();
    else
        window->loaded();
}

RecordResultWindow::RecordResultWindow(const QString &path) : path_(path)
{
    allWindows().append(this);
    setWindowTitle(L(QStringLiteral("录屏")));
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(860, 560);
    setMinimumSize(560, 360);

    // Pictures are decoded on the player's own threads and painted here; nothing of the
    // player stays behind once the window has closed.
    video_ = new record::FrameView(this);
    player_ = new record::VideoPlayer(this);
    connect(player_, &record::VideoPlayer::frameChanged, video_, &record::FrameView::setFrame);
    connect(video_, &record::FrameView::pixelSizeChanged, player_,
            &record::VideoPlayer::setOutputSize);

    play_ = new QPushButton(this);
    play_->setObjectName(QStringLiteral("play"));
    play_->setFixedWidth(36);
    play_->setText(QStringLiteral("▶"));
    connect(play_, &QPushButton::clicked, this, [this] {
        if (player_->isPlaying()) {
            player_->pause();
        } else {
            // At the end of the kept range, playing starts again at its beginning.
            if (trimBar_->end() > 0 && player_->position() >= trimBar_->end())
                player_->setPosition(trimBar_->start());
            player_->play();
        }
    });
    connect(player_, &record::VideoPlayer::playingChanged, this, [this](bool playing) {
        play_->setText(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    });
    trimBar_ = new record::TrimBar(this);
    connect(trimBar_, &record::TrimBar::seekRequested, player_, &record::VideoPlayer::setPosition);
    connect(player_, &record::VideoPlayer::durationChanged, this, [this](qint64 ms) {
        if (ms != trimBar_->duration())
            trimBar_->setDuration(ms);
    });
    connect(player_, &record::VideoPlayer::positionChanged, trimBar_,
            &record::TrimBar::setPosition);
    // Playing stops at the end of the kept range.
    connect(player_, &record::VideoPlayer::positionChanged, this, [this](qint64 ms) {
        if (player_->isPlaying() && trimBar_->end() > 0 && trimBar_->end() < trimBar_->duration() &&
            ms >= trimBar_->end())
            player_->pause();
    });

    info_ = new QLabel(this);
    info_->setTextFormat(Qt::PlainText);
    QFont small = info_->font();
    small.setPixelSize(12);
    info_->setFont(small);
    info_->setForegroundRole(QPalette::PlaceholderText);
    info_->setMinimumWidth(120);
    info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    struct ButtonDef {
        const char *key;
        std::function<void()> action;
    };
    const ButtonDef defs[] = {
        // Alt+click is Save As where the window manager lets the click through; the menu of the
        // button and Ctrl+Shift+S work everywhere.
        {"保存", [this] { save(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); }},
        {"复制", [this] { copyFile(); }},
        {"导出 GIF", [this] { exportGif(); }},
        {"剪辑", [this] { trim(); }},
    };
    for (const ButtonDef &def : defs) {
        auto *button = new QPushButton(menuTitle(L(QString::fromUtf8(def.key))), this);
        button->setMinimumWidth(std::max(76, button->sizeHint().width()));
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this, def.action);
        buttons_.append(button);
    }
    buttons_[0]->setToolTip(L(QStringLiteral("保存到截图文件夹（右键或 Ctrl+Shift+S 另存为）")));
    buttons_[0]->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(buttons_[0], &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (!buttons_[0]->isEnabled())
            return;
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(menuTitle(L(QStringLiteral("另存为…"))), this, [this] { save(true); });
        menu->popup(buttons_[0]->mapToGlobal(at));
    });
    auto *saveAsKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")), this);
    connect(saveAsKey, &QShortcut::activated, this, [this] {
        if (buttons_[0]->isEnabled())
            save(true);
    });
    buttons_[1]->setToolTip(L(QStringLiteral("复制视频文件，可以直接粘贴到微信、文件管理器")));
    auto *saveKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (buttons_[0]->isEnabled())
            save(false);
    });
    auto *copyKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+C")), this);
    connect(copyKey, &QShortcut::activated, this, [this] {
        if (buttons_[1]->isEnabled())
            copyFile();
    });

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(8, 4, 8, 0);
    controls->addWidget(play_);
    controls->addWidget(trimBar_, 1);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(14, 6, 12, 11);
    bottom->setSpacing(6);
    bottom->addWidget(info_, 1);
    // Right to left: Save at the right edge, then Copy, Export GIF and Trim.
    for (int i = int(buttons_.size()) - 1; i >= 0; --i)
        bottom->addWidget(buttons_[i]);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(video_, 1);
    layout->addLayout(controls);
    layout->addLayout(bottom);

    if (const QScreen *screen = QGuiApplication::screenAt(QCursor::pos())) {
        // Centred, but clear of the band near the bottom of the screen where toasts appear,
        // so that the window's own messages never cover its buttons.
        QRect area = screen->availableGeometry();
        area.setBottom(std::max(area.top() + height(), screen->geometry().bottom() - toastBand));
        QRect frame = rect();
        frame.moveCenter(area.center());
        move(frame.left(), std::max(area.top(), frame.top()));
    }
}

RecordResultWindow::~RecordResultWindow()
{
    allWindows().removeAll(this);
}

QString RecordResultWindow::infoText() const
{
    return info_->text();
}

void RecordResultWindow::setBusy(bool busy, const QString &text)
{
    for (QPushButton *button : buttons_)
        button->setEnabled(!busy);
    if (!text.isEmpty())
        info_->setText(text);
}

void RecordResultWindow::stepDone()
{
    --busy_;
    Q_EMIT stepFinished();
    if (closed_ && busy_ == 0) {
        finishClosed();
    } else if (quitting_ && busy_ == 0) {
        keepForQuit();
    }
}

void RecordResultWindow::attachPlayer()
{
    if (closed_)
        return;
    player_->setOutputSize(video_->pixelSize());
    player_->setSource(path_);
}

void RecordResultWindow::detachPlayer()
{
    player_->setSource(QString());
}

void RecordResultWindow::mixDown()
{
    setBusy(true, L(QStringLiteral("正在合成声音…")));
    const QString path = path_;
    const QString work = workFile(path_);
    inBackground<QString>(
        [path, work] {
            QString error;
            if (!record::mixDownAudio(path, work, &error)) {
                QFile::remove(work);
                return QStringLiteral("%1: %2").arg(
                    QDir::toNativeSeparators(QFileInfo(path).absolutePath()), error);
            }
            if (!replaceWith(work, path, &error))
                return QStringLiteral("%1: %2").arg(
                    QDir::toNativeSeparators(QFileInfo(path).absolutePath()), error);
            return QString();
        },
        [this](QString error) {
            if (!error.isEmpty()) {
                // Most players play only the first audio track: without a word the
                // microphone would go unheard in what is saved or pasted.
                unmixed_ = true;
                PerfMonitor::log(QStringLiteral("录屏合成声音失败：") + error);
                Toast::show(
                    LF(QStringLiteral("麦克风和系统声音没能合成一条（%@），保存和复制时再合成"),
                       {error}),
                    4);
            }
            loaded();
        });
}

void RecordResultWindow::loaded()
{
    if (!closed_ && !quitting_) {
        setBusy(false);
        attachPlayer();
        refreshInfo();
    }
    // Also after the window was closed during the mix-down: the copy is still made, and the
    // recording goes only once it is done.
    if (Prefs::autoSave())
        save(false);
}

void RecordResultWindow::refreshInfo()
{
    const QString path = path_;
    inBackground<QString>(
        [path] {
            const std::optional<record::VideoFacts> facts = record::probeVideo(path);
            return record::infoText(facts ? facts->seconds : 0, QFileInfo(path).size());
        },
        [this](QString text) {
            if (!savedPath_.isEmpty())
                text +=
                    LF(QStringLiteral("，已保存到 %@"), {QFileInfo(savedPath_).dir().dirName()});
            info_->setText(text);
        });
}

void RecordResultWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (closed_)
        return;
    closed_ = true;
    detachPlayer();
    if (busy_ == 0)
        finishClosed();
}

void RecordResultWindow::finishClosed()
{
    // The saved copy is older than what the window showed (a trim could not update it): the
    // trimmed recording is not thrown away but kept as the quit keeps it.
    if (savedStale_ && !quitting_) {
        keepOnClose();
        return;
    }
    // Closed by the user, the unsaved recording goes (what Copy offered is a copy of its
    // own); closed by the quit, it went into the screenshots folder or stays for the next
    // start.
    if (!keepFile_)
        QFile::remove(path_);
    record::forgetSaved(path_);
    deleteLater();
}

} // namespace vistrel
