#include "app/AppDelegate.h"

#include "annotate/Fonts.h"
#include "app/AppFeatures.h"
#include "app/MenuBarIcon.h"
#include "app/StatusMenu.h"
#include "capture/OwnWindows.h"
#include "capture/Permission.h"
#include "core/AppLanguage.h"
#include "core/HotKeys.h"
#include "core/Localization.h"
#include "core/OpenWith.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "feedback/VistrelFeedback.h"
#include "longshot/LongShotController.h"
#include "output/HandOffs.h"
#include "output/Toast.h"
#include "overlay/CaptureSession.h"
#include "platform/ClipboardRequestHold.h"
#include "platform/PlatformLog.h"
#include "record/CopiedFile.h"
#include "record/QuitNotes.h"
#include "record/ScreenRecorder.h"
#include "settings/SettingsWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>

namespace vistrel {

namespace {

// Captures started from the menu wait this long, so the menu has left the screen.
constexpr int kMenuDelayMs = 150;
// An opened image waits this long before its overlay opens, so the file dialog has gone.
constexpr int kEditDelayMs = 200;
constexpr double kRefusedToastSeconds = 4;
constexpr double kCountdownToastSeconds = 0.9;
// At most this long a quit waits for a scrolling capture's image to be put together and
// saved.
constexpr int kLongShotQuitMs = 30000;
// How long a quit waits for the answers to other programs' requests for the clipboard.
constexpr int kClipboardAnswersMs = 5000;
// A wait at least this long is logged.
constexpr qint64 kClipboardAnswersLogMs = 100;

QString oneLine(QString text)
{
    return text.replace(u'\t', u' ').replace(u'\n', u' ');
}

// A tool tip as the user reads it: one given as escaped rich text (the user's paths and
// names, shown as they are) comes back as its plain text.
QString shownTip(const QString &tip)
{
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

} // namespace

AppDelegate::EntryPoints AppDelegate::EntryPoints::live()
{
    return {
        [](CaptureIntent intent, Preselect preselect, std::optional<Board> board) {
            CaptureSession::start(intent, preselect, board);
        },
        [](Board board) { CaptureSession::startBoard(board); },
        [](const QImage &image) { CaptureSession::startEditing(image); },
        [] { ScreenRecorder::toggle(); },
        [] { CaptureSession::prepare(); },
    };
}

AppDelegate::AppDelegate(EntryPoints entries, QObject *parent)
    : QObject(parent), entries_(std::move(entries))
{
    testHooks_ = qEnvironmentVariableIntValue("VISTREL_TEST_HOOKS") == 1;
    connect(&countdown_, &Countdown::tick, this, [](int remaining) {
        Toast::show(LF(QStringLiteral("%@ 秒后截图"), {QString::number(remaining)}),
                    kCountdownToastSeconds);
    });
    connect(&countdown_, &Countdown::finished, this, [this] {
        entries_.startCapture(CaptureIntent::normal, Preselect::fullScreenUnderMouse(),
                              std::nullopt);
    });
}

AppDelegate::~AppDelegate()
{
    // The hotkeys run this delegate's entry points; none may outlive it.
    if (started_)
        HotKeys::unregisterAll();
    delete menu_;
    if (about_)
        about_->deleteLater();
}

void AppDelegate::start()
{
    if (started_)
        return;
    started_ = true;
    // The log first, so that everything after it can already be traced, also what goes
    // wrong in the platform layer.
    PerfMonitor::start();
    setPlatformLogSink(&PerfMonitor::log);
    Fonts::registerBundled();
    PrefStore::shared();
    installQtTranslations();
    Prefs::loadSecrets();
    // Every window of ours stays out of every capture, whichever feature opened it.
    OwnWindows::enrolEveryWindow();
    installFeatures();

    tray_ = new QSystemTrayIcon(this);
    tray_->setIcon(MenuBarIcon::trayIcon());
    tray_->setToolTip(QStringLiteral("Vistrel"));
    // A left click opens the menu too, as the right click does.
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger && menu_)
                    menu_->popup(QCursor::pos());
            });
    tray_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        PerfMonitor::log(QStringLiteral("没有系统托盘：状态栏菜单暂不可见，快捷键照常可用"));

    rebuildMenu();
    registerHotKeys();
    connect(HotKeys::instance(), &HotKeys::changed, this, &AppDelegate::hotKeysChanged);
    // While an overlay holds the keyboard the hotkeys reach it as keys: one pressed while it
    // closes comes here once it has gone.
    connect(CaptureSession::events(), &CaptureEvents::hotKeyWhileClosing, this,
            [this](const QString &id) {
                if (std::function<void()> action = actionFor(id))
                    action();
            });
    showRefusedHotKeys();

    // Says at once when this session cannot be captured (the alert explains why).
    Permission::ensureScreenCapture();
    if (entries_.prepare)
        entries_.prepare();
    // A recording that a killed or crashed run left behind goes into the screenshots folder.
    ScreenRecorder::recoverLeftBehind();
    // Where the last quit had to put a recording, and the copies of recordings that no
    // clipboard offers any more.
    record::showQuitNotesLater();
    record::CopiedFile::clearOldCopiesLater();
    qApp->installEventFilter(this);
    PerfMonitor::log(QStringLiteral("启动完成"));
}

void AppDelegate::registerHotKeys()
{
    failedHotKeys_ = HotKeys::registerAll([this](const QString &id) { return actionFor(id); });
    repeatedHotKeys_ = HotKeys::repeated();
    if (!failedHotKeys_.isEmpty())
        PerfMonitor::log(QStringLiteral("快捷键被占用：") + failedHotKeys_.join(u' '));
    if (!repeatedHotKeys_.isEmpty())
        PerfMonitor::log(QStringLiteral("快捷键重复：") + repeatedHotKeys_.join(u' '));
    rebuildMenu();
}

void AppDelegate::hotKeysChanged()
{
    registerHotKeys();
    showRefusedHotKeys();
}

void AppDelegate::showRefusedHotKeys()
{
    QStringList lines;
    if (!failedHotKeys_.isEmpty())
        lines << LF(QStringLiteral("快捷键被占用：%@"),
                    {failedHotKeys_.join(L(QStringLiteral("、")))});
    if (!repeatedHotKeys_.isEmpty())
        lines << LF(QStringLiteral("快捷键重复：%@"),
                    {repeatedHotKeys_.join(L(QStringLiteral("、")))});
    if (!lines.isEmpty())
        Toast::show(lines.join(u'\n'), kRefusedToastSeconds);
}

void AppDelegate::rebuildMenu()
{
    QMenu *menu = buildMenu(statusMenuEntries(HotKeys::all(), featureEnabled),
                            [this](const QString &id) { onMenu(id); });
    if (tray_)
        tray_->setContextMenu(menu);
    // The old menu may be the one on screen right now: let it finish its event first.
    if (menu_)
        menu_->deleteLater();
    menu_ = menu;
}

std::function<void()> AppDelegate::actionFor(const QString &actionId)
{
    if (const std::optional<Feature> needs = featureOfAction(actionId);
        needs && !featureEnabled(*needs))
        return {};
    const auto startCapture = entries_.startCapture;
    auto capture = [startCapture](CaptureIntent intent, Preselect preselect) {
        return [startCapture, intent, preselect] { startCapture(intent, preselect, std::nullopt); };
    };
    if (actionId == QLatin1String("capture"))
        return capture(CaptureIntent::normal, Preselect::none());
    if (actionId == QLatin1String("last"))
        return capture(CaptureIntent::normal, Preselect::lastRegion());
    if (actionId == QLatin1String("fixed"))
        return capture(CaptureIntent::normal, Preselect::fixedSize());
    if (actionId == QLatin1String("window"))
        return capture(CaptureIntent::windowUnderMouse, Preselect::none());
    if (actionId == QLatin1String("delay")) {
        QPointer<AppDelegate> self(this);
        return [self] {
            if (self)
                self->delayedCapture();
        };
    }
    if (actionId == QLatin1String("shell"))
        return capture(CaptureIntent::shell, Preselect::none());
    if (actionId == QLatin1String("long"))
        return capture(CaptureIntent::longShot, Preselect::none());
    if (actionId == QLatin1String("record"))
        return entries_.toggleRecording;
    if (actionId == QLatin1String("ocr"))
        return capture(CaptureIntent::ocr, Preselect::none());
    if (actionId == QLatin1String("translate"))
        return capture(CaptureIntent::translate, Preselect::none());
    if (actionId == QLatin1String("board")) {
        const auto startBoard = entries_.startBoard;
        return [startBoard] { startBoard(Board::screen); };
    }
    return {};
}

void AppDelegate::later(std::function<void()> work)
{
    QTimer::singleShot(kMenuDelayMs, this, std::move(work));
}

void AppDelegate::onMenu(const QString &id)
{
    if (id == QLatin1String("delay")) {
        delayedCapture();
    } else if (std::function<void()> action = actionFor(id)) {
        later(std::move(action));
    } else if (id == MenuIds::blackboard) {
        later([this] { entries_.startBoard(Board::blackboard); });
    } else if (id == MenuIds::whiteboard) {
        later([this] { entries_.startBoard(Board::whiteboard); });
    } else if (id == MenuIds::openImage) {
        opener_.choose(L(QStringLiteral("打开图片标注…")), [this](const QImage &image) {
            QTimer::singleShot(kEditDelayMs, this, [this, image] { entries_.startEditing(image); });
        });
    } else if (id == MenuIds::openAIImage) {
        opener_.choose(L(QStringLiteral("打开图片做 AI 美化…")), [](const QImage &image) {
            if (const auto editWithAI = HandOffs::shared().editWithAI)
                editWithAI(image, 1.0);
        });
    } else if (id == MenuIds::openFolder) {
        openFolder();
    } else if (id == MenuIds::settings) {
        SettingsWindow::show();
    } else if (id == MenuIds::about) {
        about();
    } else if (id == MenuIds::feedback) {
        feedback();
    } else if (id == MenuIds::quit) {
        quit();
    }
}

bool AppDelegate::activate(const QString &menuId)
{
    if (!menu_)
        return false;
    for (QAction *action : menu_->actions()) {
        if (action->data().toString() == menuId && action->isVisible() && action->isEnabled()) {
            // From the event loop, as a click is: the caller finishes first (quitting from
            // here must not cut off an answer still being sent).
            QTimer::singleShot(0, action, &QAction::trigger);
            return true;
        }
    }
    return false;
}

void AppDelegate::delayedCapture()
{
    if (!countdown_.start(Prefs::delaySeconds()))
        PerfMonitor::log(QStringLiteral("延时截图正在倒计时，忽略这次"));
}

void AppDelegate::reopen()
{
    PerfMonitor::log(QStringLiteral("再次启动：显示设置窗口"));
    SettingsWindow::show();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // A quit that does not come through quit() (the session manager's) would close the
    // result windows, and with them the recordings in them, right away.
    if (watched == qApp && event->type() == QEvent::Quit && !quitting_) {
        PerfMonitor::log(QStringLiteral("收到退出请求"));
        quit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::quit()
{
    if (quitting_)
        return;
    quitting_ = true;
    // A program that keeps the clipboard past our end (a clipboard manager) may be asking for
    // what was just copied: its answers go out first, for a bounded while.
    const auto end = [] {
        QElapsedTimer waited;
        waited.start();
        ClipboardRequestHold::whenAnswered(kClipboardAnswersMs, [waited] {
            if (waited.elapsed() >= kClipboardAnswersLogMs)
                PerfMonitor::log(
                    QStringLiteral("退出前等其他程序取走剪贴板内容：%1 ms").arg(waited.elapsed()));
            QCoreApplication::quit();
        });
    };
    // A scrolling capture that the user ended with its image is copied or saved first.
    const auto afterRecording = [end] { LongShotController::finishForQuit(end, kLongShotQuitMs); };
    if (AppFeatures::shared().finishRecording) {
        AppFeatures::shared().finishRecording(afterRecording);
        return;
    }
    afterRecording();
}

void AppDelegate::openFolder()
{
    const QString folder = Prefs::saveDir();
    // The desktop's file manager, started with the folder as one argument (xdg-open); why
    // it failed, also once it has started, shows in a toast.
    const auto failed = [](const QString &reason) {
        Toast::show(LF(QStringLiteral("打开失败：%@"), {reason}));
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString error = opener.isEmpty() ? QStringLiteral("xdg-open: ") + qt_error_string(ENOENT)
                                           : OpenWith::start(opener, {folder}, {}, failed);
    if (!error.isEmpty())
        failed(error);
}

void AppDelegate::about()
{
    if (!about_) {
        const QString name = AppLanguages::current() == AppLanguage::zh
                                 ? QStringLiteral("Vistrel 维斯特")
                                 : QStringLiteral("Vistrel");
        about_ = new QMessageBox(QMessageBox::NoIcon, L(QStringLiteral("关于 Vistrel 维斯特")),
                                 name, QMessageBox::Close);
        about_->setAttribute(Qt::WA_DeleteOnClose);
        about_->setWindowModality(Qt::NonModal);
        about_->setTextFormat(Qt::PlainText);
        about_->setInformativeText(
            LF(QStringLiteral("版本 %@"), {QStringLiteral(VISTREL_VERSION)}) +
            QStringLiteral("\n\n") +
            L(QStringLiteral("免费开源的 Linux 截图工具：截图标注、自媒体风格文字、贴图、识别文字、"
                             "长截图、AI 美化。\n内置字体：得意黑、站酷快乐体、站酷庆科黄油体、"
                             "马善政毛笔、思源黑体（均为 SIL OFL 开源协议）。")));
        about_->setIconPixmap(QPixmap::fromImage(
            MenuBarIcon::icon().image(about_->palette().color(QPalette::WindowText), 3)));
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void AppDelegate::feedback()
{
    const AppLanguage language = AppLanguages::current();
    const QString code = language == AppLanguage::ja   ? QStringLiteral("ja")
                         : language == AppLanguage::en ? QStringLiteral("en")
                                                       : QStringLiteral("zh");
    VistrelFeedback::open(QStringLiteral("Vistrel"), QStringLiteral(VISTREL_VERSION), code);
}

QByteArray AppDelegate::answer(const QString &request)
{
    if (request == QLatin1String("settings")) {
        reopen();
        return "ok\n";
    }
    if (testHooks_) {
        if (request == QLatin1String("menu"))
            return describeMenu();
        if (request == QLatin1String("controls"))
            return describeControls();
        if (request.startsWith(QLatin1String("widget ")))
            return describeWidget(request.mid(7).trimmed());
        if (request.startsWith(QLatin1String("text ")))
            return describeText(request.mid(5).trimmed());
        if (request.startsWith(QLatin1String("activate "))) {
            const QString id = request.mid(9).trimmed();
            return activate(id) ? "ok\n" : "unknown\n";
        }
    }
    return "unknown\n";
}

QByteArray AppDelegate::describeMenu() const
{
    // One line per item: id, whether it is visible (1 or 0), and its title; "-" for a
    // separator.
    QByteArray text;
    if (!menu_)
        return text;
    for (const QAction *action : menu_->actions()) {
        if (action->isSeparator()) {
            text += "-\n";
            continue;
        }
        text += (action->data().toString() + u'\t' + (action->isVisible() ? u'1' : u'0') + u'\t' +
                 oneLine(action->text()))
                    .toUtf8() +
                '\n';
    }
    return text;
}

QByteArray AppDelegate::describeWidget(const QString &name)
{
    // The rectangle in global coordinates (x, y, width, height) of the visible widget of that
    // object name in a window on screen, for controls without a tool tip.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        QList<QWidget *> candidates = window->findChildren<QWidget *>(name);
        if (window->objectName() == name)
            candidates.prepend(window);
        for (const QWidget *widget : candidates) {
            if (!widget->isVisible())
                continue;
            const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            return QStringLiteral("%1\t%2\t%3\t%4\n")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .toUtf8();
        }
    }
    return "none\n";
}

QByteArray AppDelegate::describeText(const QString &name)
{
    // The text of the visible label of that object name in a window on screen (one line).
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const QLabel *label : window->findChildren<QLabel *>(name)) {
            if (label->isVisible())
                return (oneLine(label->text()) + u'\n').toUtf8();
        }
    }
    return "none\n";
}

QByteArray AppDelegate::describeControls()
{
    // Every visible control that has a tool tip, in the windows on screen: its tip, whether
    // it is enabled, and its rectangle in global coordinates (x, y, width, height).
    QByteArray text;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        for (QWidget *widget : children) {
            if (!widget->isVisible() || widget->toolTip().isEmpty())
                continue;
            const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                        .arg(oneLine(shownTip(widget->toolTip())))
                        .arg(widget->isEnabled() ? 1 : 0)
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height())
                        .toUtf8();
        }
    }
    return text;
}

} // namespace vistrel
