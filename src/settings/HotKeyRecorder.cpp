#include "settings/HotKeyRecorder.h"

#include "core/Localization.h"
#include "core/Prefs.h"
#include "platform/HotKeyCenter.h"
#include "platform/KeyboardMap.h"
#include "settings/HotKeyRecording.h"

#include <QApplication>
#include <QKeyEvent>

namespace vistrel {

namespace {

// Every recorder of the process, so that a click on one can end another's listening.
QList<HotKeyRecorder *> &recorders()
{
    static QList<HotKeyRecorder *> all;
    return all;
}

// The keysyms of the pressed key in the first layout. Without the server's keyboard map the
// event's own keysym stands in (then Shift has already been applied to it).
std::optional<KeyKeysyms> keysymsOf(const QKeyEvent &event)
{
    if (auto keysyms = keysymsOfKeycode(event.nativeScanCode()))
        return keysyms;
    if (event.nativeVirtualKey() == 0)
        return std::nullopt;
    return KeyKeysyms{event.nativeVirtualKey(), event.nativeVirtualKey()};
}

} // namespace

HotKeyRecorder::HotKeyRecorder(const HotKeyDef &def, QWidget *parent)
    : QPushButton(parent), def_(def)
{
    resize(150, 24);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    connect(this, &QPushButton::clicked, this, &HotKeyRecorder::startRecording);
    refreshTitle();
    recorders().append(this);
}

HotKeyRecorder::~HotKeyRecorder()
{
    recorders().removeOne(this);
    if (listening_) {
        qApp->removeEventFilter(this);
        // The hotkeys were released for this recorder; have them registered again.
        if (!QCoreApplication::closingDown())
            HotKeys::postChanged();
    }
}

void HotKeyRecorder::refreshTitle()
{
    setText(menuTitle(def_.disabled() ? L(QStringLiteral("未设置")) : def_.display()));
}

void HotKeyRecorder::startRecording()
{
    if (listening_)
        return;
    for (HotKeyRecorder *other : QList<HotKeyRecorder *>(recorders()))
        if (other != this && other->listening())
            other->stop();
    HotKeyCenter::shared().unregisterAll();
    setText(L(QStringLiteral("请按快捷键…")));
    listening_ = true;
    qApp->installEventFilter(this);
}

void HotKeyRecorder::stop()
{
    if (listening_) {
        qApp->removeEventFilter(this);
        listening_ = false;
    }
    refreshTitle();
    HotKeys::postChanged();
}

bool HotKeyRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (!listening_)
        return QPushButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keeps the program's own shortcuts (Ctrl+Q, Ctrl+,) and focus keys from acting.
        event->accept();
        return true;
    case QEvent::KeyPress:
        handleKeyPress(static_cast<const QKeyEvent &>(*event));
        return true;
    case QEvent::KeyRelease:
        return true;
    default:
        return QPushButton::eventFilter(watched, event);
    }
}

void HotKeyRecorder::handleKeyPress(const QKeyEvent &event)
{
    const auto keysyms = keysymsOf(event);
    if (!keysyms)
        return;
    const RecordOutcome outcome =
        recordKeyPress(keysyms->base, keysyms->shifted, event.modifiers());
    switch (outcome.step) {
    case RecordStep::ignore:
        return;
    case RecordStep::needModifier:
        setText(menuTitle(L(QStringLiteral("要带 Ctrl、Alt、Shift、Super 之一"))));
        return;
    case RecordStep::unusable:
        setText(menuTitle(L(QStringLiteral("这个键不能用作快捷键"))));
        return;
    case RecordStep::cancel:
        stop();
        return;
    case RecordStep::clear:
    case RecordStep::accept:
        Prefs::setHotKey(def_.id, outcome.triple);
        stop();
        return;
    }
}

} // namespace vistrel
