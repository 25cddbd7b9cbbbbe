/*
 * Exercises offline translation from a batch of requests to its responses, and the detection of a
 * text's language. Where the wording matters, the tests run the installed Apertium and OpenCC, so
 * they need both with the pairs used here. Where an engine must hang, fail, miscount or flood, a
 * shell script written into a temporary directory takes Apertium's place through the translator's
 * options. Requests carry an identifier that comes back with the response, and the tests look
 * texts up by it. The detector tests at the end expect tags such as plain zh, which the translator
 * also accepts as a source.
 */
#include "platform/OfflineTranslator.h"
#include "platform/LanguageDetector.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "support/TestSupport.h"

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
    // The script lives as long as the caller's QTemporaryDir, which deletes its directory when it
    // goes out of scope. Keep that object alive until the translator has finished.
    const QString script = QDir(dir.path()).filePath(QStringLiteral("apertium"));
    QFile file(script);
    // An empty path signals the failure; callers assert on it before they build a translator with
    // the path.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body + "\n");
    // Closing writes out the buffered text and gives up the write handle; Linux refuses to execute
    // a file that is still open for writing.
    file.close();
    // A newly created file is not executable, so the translator could not start the script without
    // ExeOwner.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

TEST(OfflineTranslator, englishToSpanishThroughApertiumKeepsEachRequestApart)
{
    OfflineTranslator translator;
    ASSERT_TRUE(translator.prepare(QStringLiteral("en"), QStringLiteral("es")).ok());
    // The identifiers 0 and 2 leave a gap on purpose of the check: they must come back as given,
    // not be renumbered by position in the batch.
    const TranslationBatch batch =
        translator.translate({{QStringLiteral("The cat is black."), QStringLiteral("0")},
                              {QStringLiteral("Open the window"), QStringLiteral("2")}},
                             QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(batch.ok()) << batch.error.message.toStdString();
    EXPECT_FALSE(batch.cut);
    ASSERT_EQ(batch.responses.size(), 2);
    // Looks for one telling word in each answer, since the rest of the sentence may vary with the
    // installed dictionaries. A mix-up of the two requests would put gato under 2 or ventana under
    // 0.
    EXPECT_TRUE(translated(batch, QStringLiteral("0")).contains(QStringLiteral("gato")));
    EXPECT_TRUE(translated(batch, QStringLiteral("2")).contains(QStringLiteral("ventana")));
}

TEST(OfflineTranslator, frenchToSpanishThroughApertium)
{
    // No prepare() comes first here: translate() has to work on a fresh translator by itself.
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
    // The conversion goes by words, not just characters: 软件 becomes 軟體 and 保存 becomes 儲存, where a
    // plain character mapping would give 軟件 and 保存.
    EXPECT_EQ(translated(toTraditional, QStringLiteral("0")),
              QStringLiteral("這個軟體會自動儲存設定"));
    const TranslationBatch toSimplified =
        translator.translate({{QStringLiteral("這個檔案"), QStringLiteral("4")}},
                             QStringLiteral("zh-Hant"), QStringLiteral("zh-Hans"));
    // The way back replaces words too: 檔案 turns into 文件, which shares no character with it.
    EXPECT_EQ(translated(toSimplified, QStringLiteral("4")), QStringLiteral("这个文件"));
}

TEST(OfflineTranslator, onlyThePairsOfItsEnginesAreAvailable)
{
    OfflineTranslator translator;
    // Pairs are not chained: en to es and es to fr are both available, yet en to fr is not.
    // Direction counts as well, so a new pair needs a row for each way.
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
        // prepare() is checked for the unavailable pairs alone, because an available pair can
        // still fail there when its engine is not installed.
        if (!pair.available) {
            EXPECT_EQ(translator.prepare(source, target).failure,
                      TranslationFailure::unavailablePair);
        }
    }
}

TEST(OfflineTranslator, aMissingEngineIsReportedAsMissing)
{
    // The pair en to es is one the translator knows, so the failure must name the missing engine
    // and not an unavailable pair. The path cannot exist, whatever is installed on the machine.
    OfflineTranslator translator(
        {QStringLiteral("/nonexistent/apertium"), std::chrono::seconds(5), {}});
    const TranslationError error = translator.prepare(QStringLiteral("en"), QStringLiteral("es"));
    EXPECT_EQ(error.failure, TranslationFailure::engineMissing);
    EXPECT_EQ(error.engine, QStringLiteral("Apertium"));
}

TEST(OfflineTranslator, aHangingEngineIsStoppedAtItsTimeLimit)
{
    QTemporaryDir dir;
    // With exec, sleep replaces the shell, so the process that the translator started is itself
    // the one that hangs and there is no child to deal with.
    const QString script = fakeApertium(dir, "exec sleep 60");
    ASSERT_FALSE(script.isEmpty());

    OfflineTranslator translator({script, std::chrono::milliseconds(500), {}});
    QElapsedTimer clock;
    clock.start();
    const TranslationBatch batch =
        translator.translate({{QStringLiteral("Hello"), QStringLiteral("0")}}, QStringLiteral("en"),
                             QStringLiteral("es"));
    EXPECT_EQ(batch.error.failure, TranslationFailure::timedOut);
    // Ten times the 500 ms limit leaves room for a slow machine, yet stays far below the 60
    // seconds the script would sleep if nobody stopped it.
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(OfflineTranslator, aFailingEngineSaysWhy)
{
    QTemporaryDir dir;
    // The reason goes to standard error and the exit code is 1. echo ends its line with a break,
    // which the expected message below does not have, so the text must arrive trimmed.
    const QString script = fakeApertium(dir, "echo 'Error: mode not installed' >&2\nexit 1");
    ASSERT_FALSE(script.isEmpty());

    const TranslationBatch batch = OfflineTranslator({script, std::chrono::seconds(5), {}})
                                       .translate({{QStringLiteral("Hello"), QStringLiteral("0")}},
                                                  QStringLiteral("en"), QStringLiteral("es"));
    EXPECT_EQ(batch.error.failure, TranslationFailure::engineFailed);
    EXPECT_EQ(batch.error.message, QStringLiteral("Error: mode not installed"));
}

// Apertium took lines joined by line breaks for one text and moved words between them
// ("Save file / Open recent / Settings / Help" came back as "Salva la lima / Abre Ayuda / de /
// Encuadres recientes"): each label must read as Apertium translates it alone.
TEST(OfflineTranslator, labelsTranslatedTogetherReadAsEachAlone)
{
    OfflineTranslator translator;
    const QStringList labels{QStringLiteral("Save file"), QStringLiteral("Open recent"),
                             QStringLiteral("Settings"), QStringLiteral("Help")};
    QList<TranslationRequest> requests;
    // The position in the list serves as the identifier, which lets the loop below pair each
    // answer with its label.
    for (qsizetype i = 0; i < labels.size(); ++i)
        requests.append({labels[i], QString::number(i)});
    const TranslationBatch together =
        translator.translate(requests, QStringLiteral("en"), QStringLiteral("es"));
    ASSERT_TRUE(together.ok()) << together.error.message.toStdString();
    ASSERT_EQ(together.responses.size(), labels.size());
    // The yardstick is the engine's own answer to the single label, not a fixed Spanish text, so
    // the test holds for any dictionary version. It fails only if the company of other labels
    // changes a translation.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const TranslationBatch alone = translator.translate(
            {{labels[i], QStringLiteral("0")}}, QStringLiteral("en"), QStringLiteral("es"));
        ASSERT_TRUE(alone.ok());
        EXPECT_EQ(translated(together, QString::number(i)), translated(alone, QStringLiteral("0")))
            << labels[i].toStdString();
    }
}

// An engine whose answers do not match its requests fails; it never passes as a translation.
TEST(OfflineTranslator, answersThatDoNotMatchTheRequestsAreAFailure)
{
    QTemporaryDir dir;
    // Two answers whatever it is asked.
    const QString script = fakeApertium(dir, "cat >/dev/null\necho 'una'\necho\necho 'otra'");
    ASSERT_FALSE(script.isEmpty());
    // Three requests meet two answers, una and otra, with a blank line between them. Running the
    // requests one at a time cannot rescue the batch either, as the script then gives two answers
    // to one request.
    const TranslationBatch batch = OfflineTranslator({script, std::chrono::seconds(10), {}})
                                       .translate({{QStringLiteral("Hello"), QStringLiteral("0")},
                                                   {QStringLiteral("World"), QStringLiteral("1")},
                                                   {QStringLiteral("Again"), QStringLiteral("2")}},
                                                  QStringLiteral("en"), QStringLiteral("es"));
    EXPECT_EQ(batch.error.failure, TranslationFailure::engineFailed);
    // No partial result: the two answers that did arrive must not be handed out, since nothing
    // tells which requests they belong to.
    EXPECT_TRUE(batch.responses.isEmpty());
}

// Tells whether the process whose number stands in pidFile has ended. It is meant for polling with
// waitUntil, and relies on Linux's /proc.
bool processGone(const QString &pidFile)
{
    QFile file(pidFile);
    // A file that is missing or still empty means the script has not recorded its process yet.
    // Answering true here would let a test pass before there was anything to stop.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = file.readAll().trimmed();
    if (pid.isEmpty())
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    // The kernel removes a process's directory from /proc once it has been collected, so a stat
    // file that cannot be opened counts as ended.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // A zombie waiting for its parent to collect it has ended too.
    const QByteArray fields = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // blanks or parentheses, hence the search for the last one. In "4711 (sleep) Z 1" that is
    // index 11, and index 13 holds the Z.
    return fields.mid(fields.lastIndexOf(')') + 2, 1) == "Z";
}

// The apertium command is a pipeline: ending the script alone left its children running.
TEST(OfflineTranslator, aTimedOutEngineLeavesNoProcessBehind)
{
    QTemporaryDir dir;
    // The script writes its child's number here; the path is inside the temporary directory, so
    // nothing remains after the test.
    const QString pidFile = QDir(dir.path()).filePath(QStringLiteral("child.pid"));
    const QString script =
        fakeApertium(dir, "sleep 60 &\necho $! > '" + pidFile.toUtf8() + "'\nwait");
    // The sleep runs in the background, $! is its process number, and wait keeps the shell alive
    // beside it. Both are therefore running when the 500 ms are over.
    ASSERT_FALSE(script.isEmpty());
    const TranslationBatch batch = OfflineTranslator({script, std::chrono::milliseconds(500), {}})
                                       .translate({{QStringLiteral("Hello"), QStringLiteral("0")}},
                                                  QStringLiteral("en"), QStringLiteral("es"));
    EXPECT_EQ(batch.error.failure, TranslationFailure::timedOut);
    // Polls, because a stopped process may take a moment to disappear. The 5 seconds stay well
    // short of the child's 60, so it cannot have ended by itself.
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pidFile); }, 5000))
        << "the engine's child process still runs";
}

// When the batch's answers do not match, each request runs alone: all runs share one time
// limit (each had its own before, and the window had long said the time was up).
TEST(OfflineTranslator, runsOfOneRequestEachShareTheTimeLimit)
{
    // The script tells a batch from a single request by counting lines. $(cat) drops trailing line
    // breaks and printf adds one back, so a lone request counts as 1 and goes on to the sleep.
    QTemporaryDir dir;
    // A batch (blank lines inside) gets one answer; a single request takes a second.
    const QString script =
        fakeApertium(dir, "input=$(cat)\n"
                          "if [ \"$(printf '%s\\n' \"$input\" | wc -l)\" -gt 1 ]; "
                          "then echo one; exit 0; fi\n"
                          "sleep 1\necho \"$input\"");
    ASSERT_FALSE(script.isEmpty());
    QList<TranslationRequest> requests;
    for (int i = 0; i < 5; ++i)
        requests.append({QStringLiteral("line %1").arg(i), QString::number(i)});
    // Five single runs of a second each would take about 5 seconds, and none would exceed 1500 ms
    // by itself. With one shared limit, time runs out during the second run.
    QElapsedTimer clock;
    clock.start();
    const TranslationBatch batch =
        OfflineTranslator({script, std::chrono::milliseconds(1500), {}})
            .translate(requests, QStringLiteral("en"), QStringLiteral("es"));
    EXPECT_EQ(batch.error.failure, TranslationFailure::timedOut);
    // The bound lies between the shared limit of 1.5 seconds and the 5 seconds or so that separate
    // limits would allow, so it tells the two apart.
    EXPECT_LT(clock.elapsed(), 3500);
}

// Traditional Chinese in the forms readers in Taiwan expect, phrases included (軟體, not the
// character-for-character 軟件); Hong Kong's for a user there.
TEST(OfflineTranslator, traditionalChineseUsesTaiwanOrHongKongForms)
{
    EXPECT_EQ(OfflineTranslator::openccConfig(QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant")),
              QStringLiteral("s2twp.json"));
    EXPECT_EQ(OfflineTranslator::openccConfig(QStringLiteral("zh-Hant"), QStringLiteral("zh-Hans")),
              QStringLiteral("tw2sp.json"));
    // The third argument selects the Hong Kong forms; left out, as above, the Taiwan
    // configurations apply.
    EXPECT_EQ(
        OfflineTranslator::openccConfig(QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), true),
        QStringLiteral("s2hk.json"));
    EXPECT_EQ(
        OfflineTranslator::openccConfig(QStringLiteral("zh-Hant"), QStringLiteral("zh-Hans"), true),
        QStringLiteral("hk2s.json"));

    // The same Simplified line appears under both settings to show the contrast: 软件 becomes 軟體 for
    // Taiwan but 軟件 for Hong Kong, and 信息 becomes 資訊 for the one and stays 信息 for the other.
    const struct {
        bool hongKong;
        const char16_t *simplified;
        const char16_t *traditional;
    } cases[] = {
        {false, u"软件 鼠标 内存 信息", u"軟體 滑鼠 記憶體 資訊"},
        {false, u"为了打开文件", u"為了開啟檔案"},
        {true, u"软件 鼠标 内存 信息", u"軟件 鼠標 內存 信息"},
        {true, u"为了保存设置", u"為了保存設置"},
    };
    for (const auto &c : cases) {
        OfflineTranslator::Options options;
        options.hongKong = c.hongKong;
        // A translator for each case, since the choice of forms is passed in at construction.
        OfflineTranslator translator(options);
        const QString simplified = QString::fromUtf16(c.simplified);
        const QString traditional = QString::fromUtf16(c.traditional);
        SCOPED_TRACE(simplified.toStdString() + (c.hongKong ? " (Hong Kong)" : " (Taiwan)"));
        const TranslationBatch batch =
            translator.translate({{simplified, QStringLiteral("0")}}, QStringLiteral("zh-Hans"),
                                 QStringLiteral("zh-Hant"));
        ASSERT_TRUE(batch.ok()) << batch.error.message.toStdString();
        EXPECT_EQ(translated(batch, QStringLiteral("0")), traditional);
        const TranslationBatch back =
            translator.translate({{traditional, QStringLiteral("0")}}, QStringLiteral("zh-Hant"),
                                 QStringLiteral("zh-Hans"));
        EXPECT_EQ(translated(back, QStringLiteral("0")), simplified);
    }
}

// Chinese whose script is not known goes into the target's script; what is written in it
// already stays.
TEST(OfflineTranslator, chineseOfEitherScriptGoesIntoTheTargetsScript)
{
    OfflineTranslator::Options options;
    // Set explicitly, because the expected 軟體 below is the Taiwan form and would be 軟件 with the
    // Hong Kong setting.
    options.hongKong = false;
    OfflineTranslator translator(options);
    // Plain zh works as a source towards either script, but it opens no way out of Chinese: zh to
    // en stays unavailable.
    EXPECT_TRUE(translator.canTranslate(QStringLiteral("zh"), QStringLiteral("zh-Hans")));
    EXPECT_TRUE(translator.canTranslate(QStringLiteral("zh"), QStringLiteral("zh-Hant")));
    EXPECT_FALSE(translator.canTranslate(QStringLiteral("zh"), QStringLiteral("en")));
    // The text mixes scripts on purpose of the test: 設定 is Traditional and 软件 Simplified. Each
    // direction below must change one word and leave the other alone.
    const TranslationBatch simplified =
        translator.translate({{QStringLiteral("設定 软件"), QStringLiteral("0")}},
                             QStringLiteral("zh"), QStringLiteral("zh-Hans"));
    // Taiwan's 設定 is the mainland's 设置.
    EXPECT_EQ(translated(simplified, QStringLiteral("0")), QStringLiteral("设置 软件"));
    const TranslationBatch traditional =
        translator.translate({{QStringLiteral("設定 软件"), QStringLiteral("0")}},
                             QStringLiteral("zh"), QStringLiteral("zh-Hant"));
    EXPECT_EQ(translated(traditional, QStringLiteral("0")), QStringLiteral("設定 軟體"));
}

// A broken engine that prints 20 MB for each of four requests: no more than the limit is
// read, the engine is stopped there, and the batch says that it was cut.
TEST(OfflineTranslator, anEngineThatPrintsWithoutEndIsCutAtTheLimit)
{
    QTemporaryDir dir;
    // Here the script records $$, the number of its own shell, so the last check follows the
    // engine process itself and not a child.
    const QString pidFile = QDir(dir.path()).filePath(QStringLiteral("child.pid"));
    const QString script =
        fakeApertium(dir, "cat >/dev/null\necho $$ > '" + pidFile.toUtf8() +
                              "'\nfor i in 1 2 3 4; do yes palabra | head -c 20000000; echo; done");
    ASSERT_FALSE(script.isEmpty());
    OfflineTranslator::Options options;
    options.apertium = script;
    // Generous, so that the output limit ends the run and not the clock; a timeout would be
    // reported as a failure and hide what is tested.
    options.timeLimit = std::chrono::seconds(60);
    QList<TranslationRequest> requests;
    for (int i = 0; i < 4; ++i)
        requests.append({QStringLiteral("The cat is black."), QString::number(i)});
    const TranslationBatch batch =
        OfflineTranslator(options).translate(requests, QStringLiteral("en"), QStringLiteral("es"));
    // Reaching the limit is not an error: the batch succeeds with what was read, and the cut flag
    // alone says that text is missing.
    ASSERT_TRUE(batch.ok()) << batch.error.message.toStdString();
    EXPECT_TRUE(batch.cut);
    // Counts UTF-8 bytes, since QString::size() would count UTF-16 units. The sum runs over the
    // whole batch because the limit applies to the engine's output as a whole, not to one answer.
    qsizetype total = 0;
    for (const TranslationResponse &response : batch.responses)
        total += response.targetText.toUtf8().size();
    EXPECT_GT(total, 0);
    EXPECT_LE(total, options.outputLimit);
    // yes prints one palabra per line, so the blank between the two words shows that the lines of
    // one answer are joined with blanks.
    EXPECT_TRUE(
        translated(batch, QStringLiteral("0")).startsWith(QStringLiteral("palabra palabra")));
    EXPECT_TRUE(test::waitUntil([&] { return processGone(pidFile); }, 5000))
        << "the engine still runs";
}

// CLD2 guesses English, unsure, for short texts in other scripts; the script decides then
// (Han alone is Chinese, Traditional by its common characters: 語 is one).
TEST(LanguageDetector, shortTextsGoByTheirScript)
{
    // A little kana settles it for Japanese: 設定を保存 is ja through its を, while 日本語, written in Han
    // alone, comes out as zh-Hant. Simplified texts are expected as plain zh, not zh-Hans.
    const struct {
        const char16_t *text;
        const char *language;
    } cases[] = {
        {u"文件", "zh"},
        {u"设置", "zh"},
        {u"确定", "zh"},
        {u"日本語", "zh-Hant"},
        {u"這個檔案", "zh-Hant"},
        {u"Привет", "ru"},
        {u"ファイル", "ja"},
        {u"設定を保存", "ja"},
        {u"설정", "ko"},
        {u"Save file", "en"},
        // Han among Latin words is Chinese, kana Japanese; 設定 holds no marker of its script.
        {u"PDF 文件", "zh"},
        {u"用 Photoshop 打开 PNG 图片", "zh"},
        {u"PDF ファイル", "ja"},
        {u"設定", "zh"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(detectLanguage(QString::fromUtf16(c.text)), QString::fromLatin1(c.language))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(LanguageDetector, namesTheLanguageOfAText)
{
    EXPECT_EQ(detectLanguage(QStringLiteral("The settings are saved when the window closes.")),
              QStringLiteral("en"));
    EXPECT_EQ(detectLanguage(
                  QStringLiteral("Les paramètres sont enregistrés à la fermeture de la fenêtre.")),
              QStringLiteral("fr"));
    // Compares the start only, so zh passes with or without a script after it.
    EXPECT_TRUE(detectLanguage(QStringLiteral("截图完成后会自动复制到剪贴板，也可以保存到桌面。"))
                    .startsWith(QStringLiteral("zh")));
    EXPECT_EQ(detectLanguage(QStringLiteral("ファイルを開いて設定を保存してください。")),
              QStringLiteral("ja"));
    // No text gives an empty tag rather than a guess, so callers must be ready for an empty
    // language.
    EXPECT_EQ(detectLanguage(QString()), QString());
}

} // namespace
} // namespace vistrel
