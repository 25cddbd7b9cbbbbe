/*
 * Runs the program under test as a child process inside a directory of its own and observes it
 * from outside. What it observes comes from three sources: the X server's window tree, the log and
 * preferences files, and text requests over InstanceChannel whose answers are parsed into
 * controls, widget rectangles, label texts and menu items. Preferences and environment are
 * gathered first and take effect at launch, which writes the preferences file before starting the
 * process. The plain readers fetch their source afresh at each call, so the waiting methods simply
 * poll them through test::waitUntil.
 */
#include "e2e/VistrelApp.h"

#include "app/InstanceChannel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vistrel::e2e {

namespace {

// xcb hands out replies allocated with malloc that the caller must free. The deleter is a function
// pointer, so it has to be given at construction, which reply() does.
template <typename T> using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> XReply<T> reply(T *raw)
{
    return XReply<T>(raw, &std::free);
}

// The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE comes back only
// when the request itself fails.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    auto r = reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

qint64 windowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom)
{
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A property that is absent or of another type still gives a reply, with a value of length 0.
    // The length check keeps the read below inside the reply; 0 then means "no pid".
    if (!r || xcb_get_property_value_length(r.get()) < 4)
        return 0;
    return *static_cast<const quint32 *>(xcb_get_property_value(r.get()));
}

QString windowName(xcb_connection_t *c, xcb_window_t window, xcb_atom_t nameAtom, xcb_atom_t utf8)
{
    // The 256 counts units of four bytes, so at most 1024 bytes of the name are read. A window
    // without the property gives an empty name.
    auto r = reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, nameAtom, utf8, 0, 256), nullptr));
    if (!r)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r.get())),
                             xcb_get_property_value_length(r.get()));
}

QList<xcb_window_t> children(xcb_connection_t *c, xcb_window_t window)
{
    QList<xcb_window_t> list;
    auto r = reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!r)
        return list;
    // The array lies inside the reply and is freed with it, hence the copy into a list.
    const xcb_window_t *kids = xcb_query_tree_children(r.get());
    for (int i = 0; i < xcb_query_tree_children_length(r.get()); ++i)
        list.append(kids[i]);
    return list;
}

// Lines of perf.log: "MM-dd HH:mm:ss.SSS [tag] message".
QString messageOf(const QString &line)
{
    // Only the first "] " ends the prefix: "05-01 12:00:00.000 [ui] list [a] shown" gives "list
    // [a] shown". A line without it is returned whole.
    const qsizetype close = line.indexOf(QLatin1String("] "));
    return close < 0 ? line : line.mid(close + 2);
}

} // namespace

// Lists the viewable top-level windows of all programs, bottom of the stack first, as the server
// orders them. A window may vanish between two requests; its null reply then leaves it out.
// Without a connection to the server the list is empty.
QList<XWindow> visibleWindows()
{
    QList<XWindow> windows;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so this path has to release it too.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return windows;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    for (xcb_window_t top : children(c, root)) {
        auto attributes =
            reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
        if (!geometry)
            continue;
        XWindow window;
        window.id = top;
        // The server gives the size without the border and the position of the border's outer
        // corner. A window 100 wide with a border of 2 therefore covers 104.
        window.rect = QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                            geometry->height + 2 * geometry->border_width);
        window.overrideRedirect = attributes->override_redirect;
        window.pid = windowPid(c, top, pidAtom);
        window.name = windowName(c, top, nameAtom, utf8);
        if (window.pid == 0) {
            // A window manager's frame: the program's window is the client inside it.
            for (xcb_window_t inner : children(c, top)) {
                if (const qint64 pid = windowPid(c, inner, pidAtom)) {
                    // Only the id, pid and name become the client's. The rectangle and
                    // overrideRedirect remain those of the frame, so the rectangle includes the
                    // decorations. If no direct child has a pid, the frame is listed with pid 0.
                    window.id = inner;
                    window.pid = pid;
                    window.name = windowName(c, inner, nameAtom, utf8);
                    break;
                }
            }
        }
        windows.append(window);
    }
    xcb_disconnect(c);
    return windows;
}

VistrelApp::VistrelApp()
{
    for (const char *sub : {"config", "state", "cache", "data", "run", "Screenshots", "tmp"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
    // The XDG rules want the runtime directory to be accessible to its owner alone.
    QFile::setPermissions(dir_.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    prefs_.insert(QStringLiteral("saveDir"), saveDir());
    process_.setProgram(qEnvironmentVariable("VISTREL_BINARY"));
    // This is a snapshot: later additions have to go through setEnvironment, which edits the copy
    // held by the process object.
    process_.setProcessEnvironment(environment());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
}

VistrelApp::~VistrelApp()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks the program to end and kills it after 10 seconds. Waiting in both cases means the child
    // is gone before the members, dir_ among them, are destroyed.
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

QString VistrelApp::saveDir() const
{
    return dir_.filePath(QStringLiteral("Screenshots"));
}

QString VistrelApp::tempDir() const
{
    return dir_.filePath(QStringLiteral("tmp"));
}

QString VistrelApp::logPath() const
{
    return dir_.filePath(QStringLiteral("state/Vistrel/Logs/perf.log"));
}

QString VistrelApp::configDir() const
{
    return dir_.filePath(QStringLiteral("config"));
}

QProcessEnvironment VistrelApp::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
    // A temporary folder of its own: what one run leaves there (a recording) is found by its
    // next start, never by another test's program.
    env.insert(QStringLiteral("TMPDIR"), tempDir());
    env.insert(QStringLiteral("VISTREL_TEST_HOOKS"), QStringLiteral("1"));
    // A platform plugin chosen for the test program itself must not be inherited by the child.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// QProcess reads its environment when it starts, so a call made while the program runs only counts
// for the next launch.
void VistrelApp::setEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment env = process_.processEnvironment();
    env.insert(name, value);
    process_.setProcessEnvironment(env);
}

// Changes only the copy in memory; the program sees it once launch() has written the file.
void VistrelApp::setPref(const QString &key, const QJsonValue &value)
{
    prefs_.insert(key, value);
}

QString VistrelApp::prefsPath() const
{
    return configDir() + QStringLiteral("/Vistrel/prefs.json");
}

// Reads what is on disk, including what the program saved itself, not prefs_. A missing or
// unparsable file gives an empty object, which a polling caller can treat as "not yet".
QJsonObject VistrelApp::storedPrefs() const
{
    QFile file(prefsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The whole file is replaced by prefs_, so a further launch drops whatever the program had stored
// in it meanwhile.
void VistrelApp::writePrefs() const
{
    QDir(configDir()).mkpath(QStringLiteral("Vistrel"));
    QFile file(prefsPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(prefs_).toJson());
}

// Each of the two steps gets the full timeout, so the call can take up to twice timeoutMs. If the
// process does not start, the log is not waited for.
bool VistrelApp::start(int timeoutMs)
{
    return launch(timeoutMs) && waitForLog(QStringLiteral("启动完成"), timeoutMs);
}

// Returns once the process exists, before it has reported in its log that it is ready; start()
// adds that wait.
bool VistrelApp::launch(int timeoutMs)
{
    writePrefs();
    process_.start();
    return process_.waitForStarted(timeoutMs);
}

// True means a normal exit with code 0, also when the program had already ended by itself. Death
// by a signal gives false. After a timeout the process is left running, and the destructor ends
// it.
bool VistrelApp::stop(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    process_.terminate();
    if (!test::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs))
        return false;
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

QStringList VistrelApp::logMessages() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline that ends the file leaves an empty last piece, which must not count as a
        // message.
        if (!line.isEmpty())
            messages.append(messageOf(QString::fromUtf8(line)));
    }
    return messages;
}

// `from` is an index into logMessages(). With 12 messages logged before an action, passing 12
// accepts only what is logged after them.
bool VistrelApp::waitForLog(const QString &text, int timeoutMs, qsizetype from) const
{
    return test::waitUntil(
        [&] {
            const QStringList messages = logMessages();
            for (qsizetype i = from; i < messages.size(); ++i) {
                if (messages[i].contains(text))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

QList<XWindow> VistrelApp::windows() const
{
    QList<XWindow> mine;
    for (const XWindow &window : visibleWindows()) {
        if (window.pid == pid())
            mine.append(window);
    }
    return mine;
}

QList<XWindow> VistrelApp::overlays() const
{
    QList<XWindow> list;
    for (const XWindow &window : windows()) {
        if (!window.overrideRedirect)
            continue;
        for (const QScreen *screen : QGuiApplication::screens()) {
            // Menus are override-redirect windows too; matching a screen's geometry exactly tells
            // the overlays apart from them. The break counts a window once even if two screens
            // share one geometry.
            if (window.rect == screen->geometry()) {
                list.append(window);
                break;
            }
        }
    }
    return list;
}

// The count must match exactly. A count of 0 is met at once if the overlays have not opened yet,
// so wait for them to appear before waiting for them to go.
bool VistrelApp::waitForOverlays(qsizetype count, int timeoutMs) const
{
    return test::waitUntil([&] { return overlays().size() == count; }, timeoutMs);
}

// Also true before the first window is mapped.
bool VistrelApp::waitUntilNoWindows(int timeoutMs) const
{
    return test::waitUntil([&] { return windows().isEmpty(); }, timeoutMs);
}

std::optional<QByteArray> VistrelApp::request(const QString &line, int timeoutMs) const
{
    // The base path must come from the same runtime directory and preferences path that the child
    // was given, otherwise the two ends do not meet.
    const QString base = InstanceChannel::basePath(dir_.filePath(QStringLiteral("run")),
                                                   qEnvironmentVariable("DISPLAY"), prefsPath());
    InstanceChannel channel(base);
    bool done = false;
    std::optional<QByteArray> answer;
    channel.send(
        line.toUtf8(),
        [&](std::optional<QByteArray> reply) {
            answer = std::move(reply);
            done = true;
        },
        timeoutMs);
    // The callback writes to locals of this function, so the wait outlasts the channel's own limit
    // by 5 seconds. If nothing was delivered, the answer stays empty.
    test::waitUntil([&] { return done; }, timeoutMs + 5000);
    return answer;
}

// Splits an answer into rows at newlines and into fields at tabs. Empty fields are kept, so
// callers can check a row by its number of fields. No answer and an empty answer both give an
// empty list.
QList<QList<QByteArray>> VistrelApp::answerLines(const QString &request) const
{
    QList<QList<QByteArray>> lines;
    if (const std::optional<QByteArray> answer = this->request(request)) {
        for (const QByteArray &line : answer->split('\n')) {
            if (!line.isEmpty())
                lines.append(line.split('\t'));
        }
    }
    return lines;
}

QList<VistrelApp::Control> VistrelApp::controls() const
{
    QList<Control> list;
    for (const QList<QByteArray> &f : answerLines(QStringLiteral("controls"))) {
        // A row is tip, enabled flag, x, y, width, height: "Pin", "1", "10", "20", "30", "30" is
        // an enabled control at (10, 20), 30 by 30. Rows of another length are skipped.
        if (f.size() == 6)
            list.append({QString::fromUtf8(f[0]), f[1] == "1",
                         QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt())});
    }
    return list;
}

// A control that has the right tip but is disabled does not end the wait; each poll asks the
// program again.
std::optional<VistrelApp::Control> VistrelApp::waitForControl(const QString &tip,
                                                              int timeoutMs) const
{
    std::optional<Control> found;
    test::waitUntil(
        [&] {
            for (const Control &control : controls()) {
                if (control.tip == tip && control.enabled) {
                    found = control;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<QRect> VistrelApp::widgetRect(const QString &objectName) const
{
    const QList<QList<QByteArray>> lines = answerLines(QStringLiteral("widget ") + objectName);
    // Anything but a single row of four fields counts as no such widget.
    if (lines.size() != 1 || lines[0].size() != 4)
        return std::nullopt;
    const QList<QByteArray> &f = lines[0];
    return QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
}

std::optional<QRect> VistrelApp::waitForWidget(const QString &objectName, int timeoutMs) const
{
    std::optional<QRect> found;
    test::waitUntil([&] { return (found = widgetRect(objectName)).has_value(); }, timeoutMs);
    return found;
}

std::optional<QString> VistrelApp::labelText(const QString &objectName) const
{
    const std::optional<QByteArray> answer = request(QStringLiteral("text ") + objectName);
    if (!answer || *answer == "none\n")
        return std::nullopt;
    // Removes just the newline that ends the answer; line breaks within the text stay, so "a\nb\n"
    // gives "a\nb".
    return QString::fromUtf8(answer->chopped(answer->endsWith('\n') ? 1 : 0));
}

// Separators keep their place as default items, so positions in the list match the rows of the
// answer.
QList<VistrelApp::MenuItem> VistrelApp::menu() const
{
    QList<MenuItem> items;
    for (const QList<QByteArray> &f : answerLines(QStringLiteral("menu"))) {
        if (f.size() == 1 && f[0] == "-")
            items.append(MenuItem{}); // a separator
        else if (f.size() == 3)
            items.append({QString::fromUtf8(f[0]), f[1] == "1", QString::fromUtf8(f[2])});
    }
    return items;
}

} // namespace vistrel::e2e
