// Showing a saved file in the file manager: the file manager's own call where one answers on
// the session bus, else the folder through the desktop's opener.
#include "platform/DesktopLauncher.h"

#include "support/LaunchRecorder.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using test::LaunchRecorder;
using test::waitUntil;

// A file manager on the test's own session bus that notes what it was asked to show, or
// turns every request down.
class FileManagerStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each accepted request, holding the URIs of that request.
    QList<QStringList> shown;
    bool refuse = false;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        if (refuse) {
            // The caller gets a D-Bus error instead of the normal reply, and nothing is noted in
            // shown.
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show that"));
            return;
        }
        shown.append(uris);
    }
};

class DesktopLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected()) << "the tests run in a session bus of their own";
        // The object goes on the bus before the service name, so whoever finds the name also finds
        // the object behind it.
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                       &fileManager_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        // An opener that is found on PATH and never run: the recorder notes its start.
        ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("bin"))));
        QFile opener(dir_.filePath(QStringLiteral("bin/xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexit 0\n");
        opener.close();
        // A search on PATH accepts only executable files, so the script needs the execute bit.
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path_ = qgetenv("PATH");
        // PATH holds this one folder alone, so an opener installed on the machine cannot be picked
        // up instead.
        qputenv("PATH", QFile::encodeName(dir_.filePath(QStringLiteral("bin"))));
        // The space, the semicolon and the $(...) would break or run something if the folder ever
        // went through a shell. The # in the file name would start a fragment if the path were put
        // into a URI without encoding. Only the folder is created; the file is just a path.
        folder_ = dir_.filePath(QStringLiteral("My Shots; $(touch x)"));
        ASSERT_TRUE(QDir().mkpath(folder_));
        file_ = QDir(folder_).filePath(QStringLiteral("Vistrel 2026-01-02 03.04.05 #1.png"));
        test::launches().calls.clear();
    }

    void TearDown() override
    {
        qputenv("PATH", path_);
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        test::launches().calls.clear();
    }

    FileManagerStandIn fileManager_;
    QTemporaryDir dir_;
    QByteArray path_;
    QString folder_;
    QString file_;
};

TEST_F(DesktopLauncherTest, TheFileManagerShowsTheFileItself)
{
    QStringList reasons;
    DesktopLauncher::system().reveal(file_, [&](const QString &why) { reasons << why; });
    ASSERT_TRUE(waitUntil([&] { return !fileManager_.shown.isEmpty(); }));
    // The expected URI is built by QUrl, which writes the # of the file name as %23.
    const QStringList uris{QUrl::fromLocalFile(file_).toString()};
    EXPECT_EQ(fileManager_.shown, QList<QStringList>{uris});
    EXPECT_TRUE(test::launches().calls.isEmpty()) << "no opener besides the file manager";
    EXPECT_TRUE(reasons.isEmpty());
}

TEST_F(DesktopLauncherTest, WithoutAFileManagerTheOpenerGetsTheFolder)
{
    fileManager_.refuse = true;
    QStringList reasons;
    DesktopLauncher::system().reveal(file_, [&](const QString &why) { reasons << why; });
    ASSERT_TRUE(waitUntil([] { return !test::launches().calls.isEmpty(); }));
    // The opener is started by its full path as found on PATH, with the folder as one unsplit
    // argument.
    const LaunchRecorder::Call opener{
        QStringLiteral("start"), dir_.filePath(QStringLiteral("bin/xdg-open")), {folder_}};
    EXPECT_EQ(test::launches().calls, QList<LaunchRecorder::Call>{opener});
    EXPECT_TRUE(reasons.isEmpty());

    // No opener either: the caller hears why nothing was shown.
    qputenv("PATH", QFile::encodeName(dir_.filePath(QStringLiteral("nothing"))));
    // Drops the start noted above, so the last check speaks only of the second request.
    test::launches().calls.clear();
    DesktopLauncher::system().reveal(file_, [&](const QString &why) { reasons << why; });
    ASSERT_TRUE(waitUntil([&] { return !reasons.isEmpty(); }));
    EXPECT_TRUE(reasons.first().startsWith(QStringLiteral("xdg-open: ")))
        << reasons.first().toStdString();
    EXPECT_TRUE(test::launches().calls.isEmpty());
}

} // namespace
} // namespace vistrel

#include "DesktopLauncherTest.moc"
