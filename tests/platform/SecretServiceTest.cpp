// These tests talk to a real Secret Service: scripts/test runs them in a private D-Bus
// session with an unlocked gnome-keyring.
#include "core/AIKeyStore.h"
#include "core/PerfMonitor.h"
#include "core/Prefs.h"
#include "platform/KeychainSecretStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>

using namespace vistrel;

namespace {

// QtKeychain keeps each item under the schema "org.qt.keychain" with the attributes
// server = service name, user = account, type = "plaintext" (text data, not base64).
QStringList itemAttributes(const QString &service, const QString &account)
{
    return {"xdg:schema", "org.qt.keychain", "server", service, "user", account};
}

QString lookup(const QString &service, const QString &account)
{
    QProcess tool;
    tool.start("secret-tool", QStringList{"lookup"} + itemAttributes(service, account));
    EXPECT_TRUE(tool.waitForFinished(20000));
    return QString::fromUtf8(tool.readAllStandardOutput());
}

void storeItem(const QString &service, const QString &account, const QString &secret)
{
    QProcess tool;
    tool.start("secret-tool", QStringList{"store", "--label", service} +
                                  itemAttributes(service, account) +
                                  QStringList{"type", "plaintext"});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(secret.toUtf8());
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

// Everything the program logged while the capture lived: messages sent through Qt's
// message handler and, once the log file exists, that file.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard lock(mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }

    QString text() const
    {
        QString all;
        {
            std::lock_guard lock(mutex());
            all = lines().join('\n');
        }
        if (!PerfMonitor::dir().isEmpty()) {
            QFile file(PerfMonitor::dir() + "/perf.log");
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            std::lock_guard lock(mutex());
            lines() << message;
        }
        if (previous())
            previous()(type, context, message);
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A service name of this test's own, so tests running side by side never share items.
QString privateService()
{
    return "VistrelTest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString freshKey(const char *prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

// Sets a key and waits for the secret store's answer.
QString setAndWait(AIKeyStore &keys, AIProvider provider, const QString &key)
{
    std::optional<QString> result;
    keys.setKey(provider, key, [&](QString error) { result = error; });
    EXPECT_TRUE(vistrel::test::waitUntil([&] { return result.has_value(); }, 30000));
    return result.value_or("no answer");
}

void loadAndWait(AIKeyStore &keys)
{
    bool loaded = false;
    keys.load([&] { loaded = true; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return loaded; }, 30000));
}

} // namespace

TEST(SecretService, AKeySetThroughPrefsLivesOnlyInTheKeyring)
{
    LogCapture log;
    Prefs::setAiProvider(AIProvider::openai);
    const QString key = freshKey("sk-");

    std::optional<QString> error;
    Prefs::setAiKey(key, [&](QString e) { error = e; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return error.has_value(); }, 30000));
    EXPECT_EQ(*error, "");
    EXPECT_EQ(Prefs::aiKey(), key);
    EXPECT_EQ(lookup(AIKeyStore::serviceName(), "aiKey.openai"), key);

    // Another provider's key is another item.
    Prefs::setAiProvider(AIProvider::qwen);
    EXPECT_EQ(Prefs::aiKey(), "");
    Prefs::setAiProvider(AIProvider::openai);

    PrefStore::shared().flush();
    const QByteArray prefsFile = fileText(PrefStore::shared().filePath());
    EXPECT_TRUE(prefsFile.contains("openai"));      // the file was written...
    EXPECT_FALSE(prefsFile.contains(key.toUtf8())); // ...without the key
    EXPECT_FALSE(log.text().contains(key));

    error.reset();
    Prefs::setAiKey("", [&](QString e) { error = e; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return error.has_value(); }, 30000));
    EXPECT_EQ(*error, "");
    EXPECT_EQ(Prefs::aiKey(), "");
    EXPECT_EQ(lookup(AIKeyStore::serviceName(), "aiKey.openai"), "");
}

TEST(SecretService, KeysStoredEarlierAreLoadedAtStart)
{
    const QString service = privateService();
    const QString gemini = freshKey("AIza");
    const QString doubao = freshKey("ark-");
    storeItem(service, "aiKey", gemini);
    storeItem(service, "aiKey.doubao", doubao);

    QTemporaryDir dir(vistrel::test::testRoot() + "/load-XXXXXX");
    PrefStore prefs(dir.path() + "/prefs.json");
    AIKeyStore keys(prefs,
                    std::make_shared<KeychainSecretStore>(service, QStringLiteral("unreachable")));
    loadAndWait(keys);
    EXPECT_EQ(keys.key(AIProvider::gemini), gemini);
    EXPECT_EQ(keys.key(AIProvider::doubao), doubao);
    EXPECT_EQ(keys.key(AIProvider::qwen), "");
    EXPECT_EQ(keys.key(AIProvider::openai), "");

    // Writing replaces the item, and a later start sees the new key.
    const QString replaced = freshKey("ark-");
    EXPECT_EQ(setAndWait(keys, AIProvider::doubao, replaced), "");
    AIKeyStore later(prefs,
                     std::make_shared<KeychainSecretStore>(service, QStringLiteral("unreachable")));
    loadAndWait(later);
    EXPECT_EQ(later.key(AIProvider::doubao), replaced);
}

TEST(SecretService, AKeyLeftInThePreferencesMovesIntoTheKeyringOnce)
{
    LogCapture log;
    const QString service = privateService();
    const QString key = freshKey("sk-");
    QTemporaryDir dir(vistrel::test::testRoot() + "/move-XXXXXX");
    const QString path = dir.path() + "/prefs.json";
    {
        PrefStore older(path);
        older.setValue("aiKey.openai", key);
        older.setValue("aiKey.qwen", ""); // an empty entry is nothing to move
    }

    PrefStore prefs(path);
    AIKeyStore keys(prefs,
                    std::make_shared<KeychainSecretStore>(service, QStringLiteral("unreachable")));
    loadAndWait(keys);
    EXPECT_EQ(keys.key(AIProvider::openai), key);
    EXPECT_EQ(lookup(service, "aiKey.openai"), key);
    EXPECT_EQ(lookup(service, "aiKey.qwen"), "");
    EXPECT_TRUE(prefs.value("aiKey.openai").isUndefined());
    prefs.flush();
    EXPECT_FALSE(fileText(path).contains(key.toUtf8()));
    EXPECT_FALSE(log.text().contains(key));

    // The next start finds it in the keyring alone.
    AIKeyStore next(prefs,
                    std::make_shared<KeychainSecretStore>(service, QStringLiteral("unreachable")));
    loadAndWait(next);
    EXPECT_EQ(next.key(AIProvider::openai), key);
}

namespace {
const QString kChildKey = "sk-never-in-the-clear-5c1e";
const QString kLegacyKey = "AIza-legacy-in-prefs-77b0";
} // namespace

// Run by the test below in a child process whose session bus does not exist.
TEST(SecretServiceUnreachable, Child)
{
    if (qEnvironmentVariableIsEmpty("VISTREL_SECRETS_CHILD"))
        GTEST_SKIP() << "runs only as the child of WritesFailAndNothingIsKeptInTheClear";
    LogCapture log;

    // A key from an older version stays where it is, and in use, when it cannot move.
    PrefStore::shared().setValue("aiKey", kLegacyKey);
    bool loaded = false;
    Prefs::loadSecrets([&] { loaded = true; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return loaded; }, 30000));
    EXPECT_EQ(Prefs::aiKey(), kLegacyKey);
    EXPECT_EQ(PrefStore::shared().value("aiKey"), QJsonValue(kLegacyKey));

    Prefs::setAiProvider(AIProvider::qwen);
    std::optional<QString> error;
    Prefs::setAiKey(kChildKey, [&](QString e) { error = e; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return error.has_value(); }, 30000));
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(error->contains(kChildKey));
    std::printf("reported error: %s\n", qPrintable(*error));

    // No file anywhere under this process's home and config folders holds the key.
    PrefStore::shared().flush();
    QDirIterator files(vistrel::test::testRoot(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    int seen = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        ++seen;
        EXPECT_FALSE(fileText(path).contains(kChildKey.toUtf8())) << path.toStdString();
    }
    EXPECT_GT(seen, 0);
    EXPECT_FALSE(log.text().contains(kChildKey));
}

TEST(SecretServiceUnreachable, WritesFailAndNothingIsKeptInTheClear)
{
    QTemporaryDir dir(vistrel::test::testRoot() + "/nobus-XXXXXX");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VISTREL_SECRETS_CHILD", "1");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SecretServiceUnreachable.Child"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ] SecretServiceUnreachable.Child"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("reported error: ")) << output.toStdString();
    EXPECT_FALSE(output.contains(kChildKey)) << output.toStdString();
}

namespace {

// A private session bus with no services to start: only what the test puts on it.
class BareBus {
public:
    BareBus()
    {
        const QString config = dir_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
            dir_.path().toUtf8() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (daemon_.waitForStarted() && vistrel::test::waitUntil([&] {
                return daemon_.canReadLine() || daemon_.waitForReadyRead(100);
            }))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~BareBus()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString &address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

} // namespace

// Run by the test below: owns the secret service's name and then answers nothing (the test
// stops this process).
TEST(SecretServiceSilent, Owner)
{
    if (qEnvironmentVariableIsEmpty("VISTREL_SECRETS_OWNER"))
        GTEST_SKIP() << "runs only as the child of JobsFailAtOnceAndTheStoredCopyStays";
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService("org.freedesktop.secrets"));
    std::printf("owned\n");
    std::fflush(stdout);
    vistrel::test::waitUntil([] { return false; }, 120000);
}

// Run by the test below, on the bus where the secret service does not answer.
TEST(SecretServiceSilent, Child)
{
    if (qEnvironmentVariableIsEmpty("VISTREL_SECRETS_SILENT_CHILD"))
        GTEST_SKIP() << "runs only as the child of JobsFailAtOnceAndTheStoredCopyStays";
    QElapsedTimer clock;
    clock.start();
    PrefStore::shared().setValue("aiKey.qwen", kLegacyKey);
    bool loaded = false;
    Prefs::loadSecrets([&] { loaded = true; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return loaded; }, 120000));
    EXPECT_TRUE(AIKeyStore::shared().storeFailing());

    Prefs::setAiProvider(AIProvider::qwen);
    EXPECT_EQ(Prefs::aiKey(), kLegacyKey);
    std::optional<QString> error;
    Prefs::setAiKey(kChildKey, [&](QString e) { error = e; });
    ASSERT_TRUE(vistrel::test::waitUntil([&] { return error.has_value(); }, 120000));
    EXPECT_FALSE(error->isEmpty());
    // The copy a restart finds is still there; the typed key is in use for this session.
    EXPECT_EQ(PrefStore::shared().value("aiKey.qwen"), QJsonValue(kLegacyKey));
    EXPECT_EQ(Prefs::aiKey(), kChildKey);
    std::printf("secret store calls took %lld ms\n", qint64(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), 15000) << "each call waited for the silent service";
}

// A secret service that owns its name but never answers: the reads at the start and a
// key typed then fail within seconds, not one bus time-out after another, and the key kept
// in the preferences stays.
TEST(SecretServiceSilent, JobsFailAtOnceAndTheStoredCopyStays)
{
    BareBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());

    QProcess owner;
    QProcessEnvironment ownerEnvironment = environment;
    ownerEnvironment.insert("VISTREL_SECRETS_OWNER", "1");
    owner.setProcessEnvironment(ownerEnvironment);
    owner.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SecretServiceSilent.Owner"});
    ASSERT_TRUE(owner.waitForStarted());
    ASSERT_TRUE(vistrel::test::waitUntil(
        [&] {
            return owner.readAllStandardOutput().contains("owned") ||
                   owner.state() != QProcess::Running;
        },
        20000));
    ASSERT_EQ(owner.state(), QProcess::Running);
    ::kill(pid_t(owner.processId()), SIGSTOP);

    QTemporaryDir home(vistrel::test::testRoot() + "/silent-XXXXXX");
    environment.insert("VISTREL_SECRETS_SILENT_CHILD", "1");
    environment.insert("XDG_CONFIG_HOME", home.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SecretServiceSilent.Child"});
    const bool ended = child.waitForFinished(100000);
    ::kill(pid_t(owner.processId()), SIGCONT);
    owner.kill();
    owner.waitForFinished();
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended);
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ] SecretServiceSilent.Child")) << output.toStdString();
}
