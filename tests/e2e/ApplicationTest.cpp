#include "e2e/E2eSupport.h"

#include "app/AppFeatures.h"
#include "core/HotKeys.h"
#include "core/Localization.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>

using namespace vistrel;
using namespace vistrel::e2e;

TEST_F(E2eTest, SecondStartAsksTheRunningProgramForItsSettingsAndEnds)
{
    const qsizetype lines = app.logMessages().size();
    QProcess second;
    second.setProcessEnvironment(app.environment());
    second.start(qEnvironmentVariable("VISTREL_BINARY"), {});
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The running program shows its settings window.
    EXPECT_TRUE(app.waitForLog(QStringLiteral("再次启动"), 10000, lines));
    EXPECT_TRUE(test::waitUntil([&] {
        for (const XWindow &window : app.windows()) {
            if (window.name == L(QStringLiteral("Vistrel 设置")))
                return true;
        }
        return false;
    }));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.logMessages().filter(QStringLiteral("启动完成")).size(), 1)
        << "the second start must not start the program again";
}

TEST(E2eInstance, ProgramThatWasKilledDoesNotBlockTheNextStart)
{
    VistrelApp first;
    ASSERT_TRUE(first.start());
    ::kill(pid_t(first.pid()), SIGKILL);
    ASSERT_TRUE(first.process().waitForFinished(10000));

    // The same home, so the lock and the socket of the killed program are still there.
    QProcess next;
    next.setProcessEnvironment(first.environment());
    next.start(qEnvironmentVariable("VISTREL_BINARY"), {});
    ASSERT_TRUE(next.waitForStarted());
    EXPECT_TRUE(first.waitForLog(QStringLiteral("启动完成"), 30000,
                                 first.logMessages().indexOf(QStringLiteral("启动完成")) + 1));
    EXPECT_EQ(next.state(), QProcess::Running);
    next.terminate();
    EXPECT_TRUE(next.waitForFinished(20000));
    EXPECT_EQ(next.exitCode(), 0);
}

// A running program that cannot answer (stopped, its socket gone): a second start says so
// and ends with a failure status within a few seconds.
TEST_F(E2eTest, SecondStartEndsWithAMessageWhenTheRunningOneDoesNotAnswer)
{
    ASSERT_EQ(::kill(pid_t(app.pid()), SIGSTOP), 0);
    const QDir run(app.environment().value(QStringLiteral("XDG_RUNTIME_DIR")));
    for (const QString &name : run.entryList({QStringLiteral("vistrel-*.sock")}, QDir::System))
        QFile::remove(run.filePath(name));

    QProcess second;
    second.setProcessEnvironment(app.environment());
    QElapsedTimer clock;
    clock.start();
    second.start(qEnvironmentVariable("VISTREL_BINARY"), {});
    const bool ended =
        test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 15000);
    ::kill(pid_t(app.pid()), SIGCONT);
    if (!ended) {
        second.kill();
        second.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the second start hangs";
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));
}

TEST_F(E2eTest, MenuWithoutATrayListsTheItemsOfThisBuildAndRunsThem)
{
    const QList<VistrelApp::MenuItem> items = app.menu();
    ASSERT_FALSE(items.isEmpty());
    auto find = [&](const QString &id) -> const VistrelApp::MenuItem * {
        for (const VistrelApp::MenuItem &item : items) {
            if (item.id == id)
                return &item;
        }
        return nullptr;
    };
    const VistrelApp::MenuItem *capture = find(QStringLiteral("capture"));
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->visible);
    EXPECT_EQ(capture->title, HotKeys::capture().title + QStringLiteral("    Alt+A"));
    // Features this build does not have are hidden, not dead; the program decides as this
    // test program does, from the same build.
    installFeatures();
    const struct {
        const char *id;
        Feature feature;
    } optional[] = {{"ocr", Feature::ocr},       {"translate", Feature::translate},
                    {"long", Feature::longShot}, {"record", Feature::record},
                    {"shell", Feature::shell},   {"openAIImage", Feature::aiImage}};
    for (const auto &o : optional) {
        const VistrelApp::MenuItem *item = find(QString::fromLatin1(o.id));
        ASSERT_NE(item, nullptr) << o.id;
        EXPECT_EQ(item->visible, featureEnabled(o.feature)) << o.id;
    }
    for (const char *always : {"settings", "feedback", "about", "openImage", "quit"}) {
        const VistrelApp::MenuItem *item = find(QString::fromLatin1(always));
        ASSERT_NE(item, nullptr) << always;
        EXPECT_TRUE(item->visible) << always;
    }

    EXPECT_EQ(app.request(QStringLiteral("activate capture")), QByteArray("ok\n"));
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::key(QStringLiteral("Escape")));
    ASSERT_TRUE(app.waitForOverlays(0));
    for (const VistrelApp::MenuItem &item : items) {
        if (!item.id.isEmpty() && !item.visible) {
            EXPECT_EQ(app.request(QStringLiteral("activate ") + item.id), QByteArray("unknown\n"))
                << "a hidden item cannot be run: " << item.id.toStdString();
        }
    }

    EXPECT_EQ(app.request(QStringLiteral("activate quit")), QByteArray("ok\n"));
    ASSERT_TRUE(test::waitUntil([&] { return !app.running(); }, 20000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
}

TEST_F(E2eTest, EveryVisibleMenuItemShowsSomething)
{
    QStringList ids;
    for (const VistrelApp::MenuItem &item : app.menu()) {
        if (item.visible && !item.id.isEmpty() && item.id != QLatin1String("quit"))
            ids.append(item.id);
    }
    ASSERT_FALSE(ids.isEmpty());
    // Its hotkeys would be refused to the next program, with a toast that shows something.
    ASSERT_TRUE(app.stop());
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        // A program of its own for each item: what one leaves open cannot answer for the next.
        VistrelApp fresh;
        fresh.setPref(QStringLiteral("delay"), 1);
        ASSERT_TRUE(fresh.start());
        QSet<quint32> before;
        for (const XWindow &window : visibleWindows())
            before.insert(window.id);
        const qsizetype lines = fresh.logMessages().size();
        ASSERT_EQ(fresh.request(QStringLiteral("activate ") + id), QByteArray("ok\n"));
        // A window of ours (an overlay, a dialog, a toast), one of the program it starts, or
        // a capture that finished too fast to be seen.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                for (const XWindow &window : visibleWindows()) {
                    if (!before.contains(window.id))
                        return true;
                }
                return fresh.logMessages().mid(lines).join(u'\n').contains(
                    QStringLiteral("打开截图界面"));
            },
            20000));
    }
}
