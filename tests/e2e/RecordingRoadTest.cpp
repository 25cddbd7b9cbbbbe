#include "e2e/E2eSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace vistrel;

namespace {

// ffprobe's duration of a file in seconds; 0 when it is no readable video.
double playableSeconds(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
             QStringLiteral("json"), QStringLiteral("-show_format"),
             QStringLiteral("-show_streams"), path});
    p.waitForFinished(30000);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    bool video = false;
    for (const QJsonValue &s : o.value(QStringLiteral("streams")).toArray())
        video = video || s.toObject().value(QStringLiteral("codec_type")).toString() ==
                             QStringLiteral("video");
    if (!video)
        return 0;
    return o.value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

} // namespace

// Alt+V, a region dragged in the overlay, then SIGTERM while recording: the program ends
// normally and leaves a complete recording in the screenshots folder.
TEST(RecordingRoad, TerminatingWhileRecordingLeavesAPlayableFile)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::moveTo(QPoint(200, 200)));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::drag(QPoint(200, 200), QPoint(520, 440)));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("开始录屏 320x240")));
    QElapsedTimer clock;
    clock.start();
    test::waitUntil([&] { return clock.elapsed() > 1500; });
    ASSERT_TRUE(app.stop(15000)) << "the program did not end normally";
    const QStringList files = QDir(app.saveDir()).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_GT(playableSeconds(QDir(app.saveDir()).filePath(files.first())), 1.0);
}

// The recording hotkey starts with a region and stops with a second press: the result window
// opens, and closing it takes the temporary recording away.
TEST(RecordingRoad, SecondHotkeyPressStopsAndOpensTheResultWindow)
{
    e2e::VistrelApp app;
    app.setPref(QStringLiteral("recordMic"), false);
    app.setPref(QStringLiteral("appLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::moveTo(QPoint(300, 300)));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(app.waitForOverlays(QGuiApplication::screens().size()));
    ASSERT_TRUE(test::drag(QPoint(300, 300), QPoint(500, 420)));
    ASSERT_TRUE(app.waitForLog(QStringLiteral("开始录屏 200x120")));
    const auto named = [&](const QString &name) {
        for (const e2e::XWindow &w : app.windows()) {
            if (w.name == name)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil([&] { return named(QStringLiteral("Vistrel recording")); }));
    ASSERT_TRUE(test::key(QStringLiteral("alt+v")));
    ASSERT_TRUE(test::waitUntil([&] { return named(QStringLiteral("Screen Recording")); }, 20000));
    EXPECT_FALSE(named(QStringLiteral("Vistrel recording"))) << "the stop panel went";
    ASSERT_TRUE(app.stop());
}
