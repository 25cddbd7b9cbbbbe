#include "platform/OfflineTranslator.h"
#include "platform/LanguageDetector.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

QString translated(const TranslationBatch &batch, const QString &id)
{
    for (const TranslationResponse &response : batch.responses) {
        if (response.clientIdentifier == id)
            return response.targetText;
    }
    return QStringLiteral("<none>");
}

// A stand-in for the apertium command: a shell script with the given body.
QString fakeApertium(const QTemporaryDir &dir, const QByteArray &body)
{
    const QString script = QDir(dir.path()).filePath(QStringLiteral("apertium"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

TEST(OfflineTranslator, englishToSpanishThroughApertiumKeepsEachRequestApart)
{
    OfflineTranslator translator;
    ASSERT_TRUE(translator.prepare(QStringLiteral("en"), QStringLiteral("es")).ok());
    const TranslationBatch batch =
        translator.translate({{QStringLiteral("The cat is black."), QStringLiteral("0")},
                              {QStringLiteral("Open the window"), QStringLiteral("2")}},
                             QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(batch.ok()) << batch.error.message.toStdString();
    ASSERT_EQ(batch.responses.size(), 2);
    EXPECT_TRUE(translated(batch, QStringLiteral("0")).contains(QStringLiteral("gato")));
    EXPECT_TRUE(translated(batch, QStringLiteral("2")).contains(QStringLiteral("ventana")));
}

TEST(OfflineTranslator, frenchToSpanishThroughApertium)
{
    OfflineTranslator translator;
    const TranslationBatch batch =
        translator.translate({{QStringLiteral("Le chat est noir."), QStringLiteral("0")}},
                             QStringLiteral("fr"), QStringLiteral("es"));
    ASSERT_TRUE(batch.ok()) << batch.error.message.toStdString();
    EXPECT_TRUE(translated(batch, QStringLiteral("0")).contains(QStringLiteral("gato")));
}

TEST(OfflineTranslator, simplifiedAndTraditionalChineseThroughOpenCC)
{
    OfflineTranslator translator;
    const TranslationBatch toTraditional =
        translator.translate({{QStringLiteral("这个软件会自动保存设置"), QStringLiteral("0")}},
                             QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"));
    ASSERT_TRUE(toTraditional.ok()) << toTraditional.error.message.toStdString();
    EXPECT_EQ(translated(toTraditional, QStringLiteral("0")),
              QStringLiteral("這個軟件會自動保存設置"));
    const TranslationBatch toSimplified =
        translator.translate({{QStringLiteral("這個檔案"), QStringLiteral("4")}},
                             QStringLiteral("zh-Hant"), QStringLiteral("zh-Hans"));
    EXPECT_EQ(translated(toSimplified, QStringLiteral("4")), QStringLiteral("这个档案"));
}

TEST(OfflineTranslator, onlyThePairsOfItsEnginesAreAvailable)
{
    OfflineTranslator translator;
    const struct {
        const char *source;
        const char *target;
        bool available;
    } pairs[] = {
        {"en", "es", true},       {"es", "en", true},           {"fr", "es", true},
        {"es", "fr", true},       {"zh-Hans", "zh-Hant", true}, {"zh-Hant", "zh-Hans", true},
        {"zh-Hans", "en", false}, {"en", "zh-Hans", false},     {"en", "fr", false},
        {"ja", "en", false},      {"de", "es", false},
    };
    for (const auto &pair : pairs) {
        const QString source = QString::fromLatin1(pair.source);
        const QString target = QString::fromLatin1(pair.target);
        EXPECT_EQ(translator.canTranslate(source, target), pair.available)
            << pair.source << "→" << pair.target;
        if (!pair.available) {
            EXPECT_EQ(translator.prepare(source, target).failure,
                      TranslationFailure::unavailablePair);
        }
    }
}

TEST(OfflineTranslator, aMissingEngineIsReportedAsMissing)
{
    OfflineTranslator translator(
        {QStringLiteral("/nonexistent/apertium"), std::chrono::seconds(5), {}});
    const TranslationError error = translator.prepare(QStringLiteral("en"), QStringLiteral("es"));
    EXPECT_EQ(error.failure, TranslationFailure::engineMissing);
    EXPECT_EQ(error.engine, QStringLiteral("Apertium"));
}

TEST(OfflineTranslator, aHangingEngineIsStoppedAtItsTimeLimit)
{
    QTemporaryDir dir;
    const QString script = fakeApertium(dir, "exec sleep 60");
    ASSERT_FALSE(script.isEmpty());

    OfflineTranslator translator({script, std::chrono::milliseconds(500), {}});
    QElapsedTimer clock;
    clock.start();
    const TranslationBatch batch =
        translator.translate({{QStringLiteral("Hello"), QStringLiteral("0")}}, QStringLiteral("en"),
                             QStringLiteral("es"));
    EXPECT_EQ(batch.error.failure, TranslationFailure::timedOut);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(OfflineTranslator, aFailingEngineSaysWhy)
{
    QTemporaryDir dir;
    const QString script = fakeApertium(dir, "echo 'Error: mode not installed' >&2\nexit 1");
    ASSERT_FALSE(script.isEmpty());

    const TranslationBatch batch = OfflineTranslator({script, std::chrono::seconds(5), {}})
                                       .translate({{QStringLiteral("Hello"), QStringLiteral("0")}},
                                                  QStringLiteral("en"), QStringLiteral("es"));
    EXPECT_EQ(batch.error.failure, TranslationFailure::engineFailed);
    EXPECT_EQ(batch.error.message, QStringLiteral("Error: mode not installed"));
}

TEST(LanguageDetector, namesTheLanguageOfAText)
{
    EXPECT_EQ(detectLanguage(QStringLiteral("The settings are saved when the window closes.")),
              QStringLiteral("en"));
    EXPECT_EQ(detectLanguage(
                  QStringLiteral("Les paramètres sont enregistrés à la fermeture de la fenêtre.")),
              QStringLiteral("fr"));
    EXPECT_TRUE(detectLanguage(QStringLiteral("截图完成后会自动复制到剪贴板，也可以保存到桌面。"))
                    .startsWith(QStringLiteral("zh")));
    EXPECT_EQ(detectLanguage(QStringLiteral("ファイルを開いて設定を保存してください。")),
              QStringLiteral("ja"));
    EXPECT_EQ(detectLanguage(QString()), QString());
}

} // namespace
} // namespace vistrel
