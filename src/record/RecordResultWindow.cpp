#include "record/RecordResultWindow.h"

#include "core/Background.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "output/Toast.h"
#include "platform/DesktopLauncher.h"
#include "platform/WindowActivation.h"
#include "record/FrameView.h"
#include "record/GifExporter.h"
#include "record/RecordFiles.h"
#include "record/RecordRules.h"
#include "record/TrimBar.h"
#include "record/VideoFile.h"
#include "record/VideoPlayer.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace vistrel {

namespace {

// Toasts appear in this band above the bottom edge of the screen.
constexpr int toastBand = 180;

QString workFile(const QString &path)
{
    return QFileInfo(path).dir().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                          QStringLiteral(".mp4"));
}

// Puts the work file in the place of the recording in one step: the recording is never
// missing in between, and the old one stays when the move fails (the work file goes).
bool replaceWith(const QString &work, const QString &path, QString *error = nullptr)
{
    if (record::replaceFile(work, path, error))
        return true;
    QFile::remove(work);
    return false;
}

// File URLs for pasting: the standard list, and the form GNOME's file manager reads.
QMimeData *fileMime(const QString &path)
{
    auto *mime = new QMimeData;
    const QUrl url = QUrl::fromLocalFile(path);
    mime->setUrls({url});
    mime->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray("copy\n") + url.toEncoded());
    return mime;
}

} // namespace

template <typename T>
void RecordResultWindow::inBackground(std::function<T()> work, std::function<void(T)> done)
{
    ++busy_;
    runThen(this, std::move(work), [this, done = std::move(done)](const T &result) {
        done(result);
        stepDone();
    });
}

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

RecordResultWindow::~RecordResultWindow() = default;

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
        // The last step after the close: now the temporary recording can go.
        QFile::remove(path_);
        deleteLater();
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
    inBackground<bool>(
        [path, work] {
            QString error;
            if (!record::mixDownAudio(path, work, &error)) {
                PerfMonitor::log(QStringLiteral("录屏合成声音失败：") + error);
                return false;
            }
            return replaceWith(work, path);
        },
        [this](bool) { loaded(); });
}

void RecordResultWindow::loaded()
{
    if (!closed_) {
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

void RecordResultWindow::copyTo(const QString &destination, bool saveAs)
{
    // Through a hidden file beside the destination: a file that Save As replaces stays as it
    // was until the copy is complete, and a full disk leaves no short file behind.
    setBusy(true);
    const QString source = path_;
    struct Result {
        bool ok = false;
        QString error;
    };
    inBackground<Result>(
        [source, destination] {
            Result r;
            r.ok = record::copyComplete(source, destination, &r.error);
            return r;
        },
        [this, destination, saveAs](Result r) {
            if (!closed_)
                setBusy(false);
            if (!r.ok) {
                PerfMonitor::log(QStringLiteral("录屏保存失败：") + r.error);
                Toast::show(LF(QStringLiteral("保存失败：%@"), {r.error}), 3);
            } else {
                savedPath_ = destination;
                if (saveAs) {
                    Toast::show(L(QStringLiteral("已保存")));
                } else {
                    buttons_[0]->setToolTip(
                        L(QStringLiteral("已保存，再点一次在文件管理器中显示")));
                    Toast::show(L(QStringLiteral("已保存到截图文件夹")));
                }
            }
            if (!closed_)
                refreshInfo();
        });
}

void RecordResultWindow::save(bool saveAs)
{
    if (saveAs) {
        auto *dialog = new QFileDialog(this, QString(), Prefs::saveDir());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setNameFilter(QStringLiteral("MPEG-4 (*.mp4)"));
        dialog->setDefaultSuffix(QStringLiteral("mp4"));
        dialog->selectFile(QFileInfo(path_).fileName());
        connect(dialog, &QFileDialog::fileSelected, this,
                [this](const QString &file) { copyTo(file, true); });
        dialog->open();
        return;
    }
    if (!savedPath_.isEmpty() && QFileInfo::exists(savedPath_)) {
        DesktopLauncher::shared().reveal(savedPath_);
        return;
    }
    QDir().mkpath(Prefs::saveDir());
    copyTo(record::uniquePath(Prefs::saveDir(), QFileInfo(path_).fileName()), false);
}

void RecordResultWindow::copyFile()
{
    QApplication::clipboard()->setMimeData(fileMime(savedPath_.isEmpty() ? path_ : savedPath_));
    Toast::show(L(QStringLiteral("已复制视频，可以直接粘贴")));
}

void RecordResultWindow::exportGif()
{
    setBusy(true, L(QStringLiteral("正在导出 GIF…")));
    const QString source = path_;
    QDir().mkpath(Prefs::saveDir());
    const QString destination = record::uniquePath(
        Prefs::saveDir(), QFileInfo(path_).completeBaseName() + QStringLiteral(".gif"));
    QPointer<RecordResultWindow> self(this);
    inBackground<bool>(
        [source, destination, self] {
            QString error;
            const bool ok = record::GifExporter::exportGif(
                source, destination,
                [self](double p) {
                    QMetaObject::invokeMethod(qApp, [self, p] {
                        if (self && !self->closed_)
                            self->info_->setText(LF(QStringLiteral("正在导出 GIF… %@%%"),
                                                    {QString::number(int(p * 100))}));
                    });
                },
                &error);
            if (!ok)
                PerfMonitor::log(QStringLiteral("GIF 导出失败：") + error);
            return ok;
        },
        [this, destination](bool ok) {
            setBusy(false);
            refreshInfo();
            if (ok) {
                QApplication::clipboard()->setMimeData(fileMime(destination));
                Toast::show(L(QStringLiteral("GIF 已保存到截图文件夹，并已复制")), 2.5);
            } else {
                Toast::show(L(QStringLiteral("GIF 导出失败")), 2.5);
            }
        });
}

void RecordResultWindow::trim()
{
    if (trimBar_->duration() <= 0)
        return;
    // A range shorter than a tenth of a second would leave no picture.
    if (trimBar_->end() - trimBar_->start() < 100) {
        Toast::show(L(QStringLiteral("剪辑范围太短，至少要 0.1 秒")), 3);
        return;
    }
    applyTrim(trimBar_->start(), trimBar_->end());
}

void RecordResultWindow::applyTrim(qint64 startMs, qint64 endMs)
{
    setBusy(true, L(QStringLiteral("正在剪辑…")));
    detachPlayer();
    const QString path = path_;
    const QString work = workFile(path_);
    const QString saved = savedPath_;
    struct Result {
        bool ok = false;
        QString error;
        QString savedError; // the saved copy could not be updated
    };
    inBackground<Result>(
        [path, work, saved, startMs, endMs] {
            Result r;
            r.ok = record::trimVideo(path, work, startMs / 1000.0, endMs / 1000.0, &r.error) &&
                   replaceWith(work, path, &r.error);
            if (!r.ok)
                QFile::remove(work);
            // The saved copy carries the trimmed recording under its old name; the old copy
            // stays until the new one is complete.
            if (r.ok && !saved.isEmpty() && !record::copyComplete(path, saved, &r.savedError) &&
                r.savedError.isEmpty())
                r.savedError = QStringLiteral("?");
            return r;
        },
        [this](Result r) {
            if (!r.ok) {
                PerfMonitor::log(QStringLiteral("录屏剪辑失败：") + r.error);
                Toast::show(LF(QStringLiteral("剪辑失败：%@"), {r.error}), 3);
            } else if (!r.savedError.isEmpty()) {
                PerfMonitor::log(QStringLiteral("剪辑后截图文件夹里的副本没能更新：") +
                                 r.savedError);
                Toast::show(
                    LF(QStringLiteral("已剪好，但截图文件夹里的副本没能更新：%@"), {r.savedError}),
                    3);
            } else {
                Toast::show(L(QStringLiteral("已剪好")));
            }
            if (closed_)
                return;
            setBusy(false);
            attachPlayer();
            refreshInfo();
        });
}

void RecordResultWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (closed_)
        return;
    closed_ = true;
    detachPlayer();
    if (busy_ == 0) {
        QFile::remove(path_);
        deleteLater();
    }
}

} // namespace vistrel
