#include "platform/TesseractRecognizer.h"
#include "platform/TesseractRuns.h"
#include "platform/TesseractScripts.h"

#include "support/RecognitionText.h"
#include "support/RenderedRows.h"
#include "support/RenderedText.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace vistrel {
namespace {

using test::allText;
using test::kWindowLanguages;

// Two text views side by side as two windows show them: white views, a thin grey frame line
// between them.
QImage sideBySide(const QImage &left, const QImage &right)
{
    const int gap = 40;
    QImage image(left.width() + gap + right.width(), std::max(left.height(), right.height()),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, left);
    painter.fillRect(left.width() + gap / 2, 0, 1, image.height(), QColor(190, 190, 190));
    painter.drawImage(left.width() + gap, 0, right);
    return image;
}

// Latin text on a Japanese or Korean screen is read with the Latin model: a view of English
// beside a Japanese one, and the words and format strings that spaces set apart inside
// Japanese and Korean lines. (The Japanese model read the English view as "si cannotcopy" and
// "(unknown subjecd) in SECTION3", and "%s" in Japanese lines as "9%s"; the Korean one
// "AppStream" as digits.)
TEST(TesseractLatinRuns, latinTextOnAJapaneseOrKoreanScreenIsReadWithTheLatinModel)
{
    const QStringList japanese{
        QStringLiteral("%s: ディレクトリから/へのコピーはできません"),
        QStringLiteral("%s: 現在のトランザクションは中断されました"),
        QStringLiteral("%s: データベースに接続していません"),
        QStringLiteral("子プロセスが終了コード %d で終了しました"),
        QStringLiteral("ファイル記述子 fd %d を閉じられません"),
        QStringLiteral("詳細は \"%s --help\" を実行してください。"),
    };
    const QStringList english{
        QStringLiteral("%s: cannot copy from/to a directory"),
        QStringLiteral("%s: current transaction is aborted"),
        QStringLiteral("%s: not connected to a database"),
        QStringLiteral("(unknown subject) in SECTION 3"),
        QStringLiteral("Access method: %s"),
        QStringLiteral("COPY data transfer failed: %s"),
    };
    const QStringList korean{
        QStringLiteral("AppStream 메타 데이터 작업용 유틸리티"),
        QStringLiteral("AppStream 버전: %s"),
        QStringLiteral("'%s' 캐시 위치에 기록할 수 없습니다."),
        QStringLiteral("BMP 이미지의 팔레트가 너무 큽니다"),
        QStringLiteral("PNG 이미지의 채널 당 비트수가 잘못되었습니다."),
    };
    const QString jp = QStringLiteral("Noto Sans CJK JP");
    struct Case {
        const char *name;
        QImage image;
        QStringList shown;
        // The lines read exactly as shown (Latin text), the others only their Latin runs.
        QStringList exact;
        QStringList runs;
    };
    const std::vector<Case> cases{
        {"Japanese and English views side by side",
         sideBySide(test::renderedText(japanese, jp, 14), test::renderedText(english, jp, 14)),
         japanese + english,
         english,
         {QStringLiteral("%s: ディレクトリ"), QStringLiteral("%s: 現在"),
          QStringLiteral("%s: データベース"), QStringLiteral("コード %d で")}},
        {"Korean lines with English words at 14 px",
         test::renderedText(korean, QStringLiteral("Noto Sans CJK KR"), 14),
         korean,
         {},
         {QStringLiteral("AppStream 메타"), QStringLiteral("AppStream 버전"),
          QStringLiteral("BMP 이미지"), QStringLiteral("PNG 이미지")}},
    };
    TesseractRecognizer recognizer;
    for (const Case &c : cases) {
        const Recognition result = recognizer.recognize(c.image, kWindowLanguages);
        ASSERT_TRUE(result.ok()) << c.name;
        const QString text = allText(result);
        EXPECT_EQ(result.lines.size(), c.shown.size()) << c.name << ":\n" << text.toStdString();
        QStringList read;
        for (const RecognizedLine &line : result.lines)
            read.append(line.text);
        for (const QString &line : c.exact)
            EXPECT_TRUE(read.contains(line))
                << c.name << ": missing «" << line.toStdString() << "» in:\n"
                << text.toStdString();
        for (const QString &run : c.runs)
            EXPECT_TRUE(text.contains(run))
                << c.name << ": missing «" << run.toStdString() << "» in:\n"
                << text.toStdString();
    }
}

RecognizedLine lineOf(const QString &text)
{
    RecognizedLine line;
    line.text = text;
    line.box = QRectF(0, 0, 20.0 * double(text.size()), 20);
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(' ')) {
            wordStart = true;
            continue;
        }
        line.glyphs.append(
            {QString(text[i]), 20.0 * double(i), 20.0 * double(i) + 16, 0.9, wordStart});
        wordStart = false;
    }
    return line;
}

// Which characters of a Japanese or Korean reading are Latin text to read again: whole lines
// with no Japanese or Korean letter, else each run with a letter or a digit that spaces or the
// line's ends set apart.
TEST(TesseractLatinRuns, runsAreLatinWordsAndFormatsNotMarks)
{
    struct Case {
        const char *text;
        // Each run as its first and last character (of the glyphs, spaces left out); -1, -1
        // for the whole line.
        std::vector<std::pair<qsizetype, qsizetype>> runs;
    };
    const std::vector<Case> cases{
        {"sroutofmemory", {{-1, -1}}},
        {"%s: not connected", {{-1, -1}}},
        {", replica identity、", {{-1, -1}}}, // a Japanese comma in an English line
        {"12345", {{-1, -1}}},
        {"96s: メモリ不足です", {{0, 3}}},
        {"子プロセスが終了コード9%dで終了しました", {}}, // no space sets it apart
        {"ファイル fd %d を閉じる", {{4, 7}}},
        {"「保存」 (S)", {{4, 6}}},
        {"「保存」(S)", {}},
        {"アクセスメソッド: (", {}},
        {"、最初から遅延中", {}},
        {"AppStream 메타 데이터", {{0, 8}}},
        {"fra   fr 프랑스어", {{0, 2}, {3, 4}}}, // two cells of a table
        {"오디오 & 비디오", {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QList<tess::LatinRun> runs = tess::latinRuns({lineOf(text)});
        ASSERT_EQ(size_t(runs.size()), c.runs.size()) << c.text;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            if (c.runs[i].first < 0) {
                EXPECT_TRUE(runs[qsizetype(i)].whole) << c.text;
                continue;
            }
            EXPECT_FALSE(runs[qsizetype(i)].whole) << c.text;
            EXPECT_EQ(runs[qsizetype(i)].first, c.runs[i].first) << c.text;
            EXPECT_EQ(runs[qsizetype(i)].last, c.runs[i].second) << c.text;
        }
    }
}

// What the Latin model read again in a run replaces the run's Latin text only: letters it read
// where the first reading found kana, Hangul or Han (a run's cut reaches over the ink beside
// it: the model took the stroke of a "し" or "ル" for an "L") are left out, and a whole Latin
// line keeps all it read. Glyphs as the engine gives them, in the line's pixels. (The re-read
// turned "ログファイル log %s" into "ログファイル IL log %s".)
TEST(TesseractLatinRuns, aRunReadAgainAddsNoLetterWhereTheFirstReadingFoundCjk)
{
    // lineOf puts character i at 20 i to 20 i + 16.
    const auto glyph = [](const char *text, double left, bool startsWord) {
        return RecognizedGlyph{QString::fromUtf8(text), left, left + 14, 0.9, startsWord};
    };
    struct Case {
        const char *name;
        const char *line;
        QList<RecognizedGlyph> read;
        // The texts of the glyphs kept.
        QStringList kept;
    };
    const std::vector<Case> cases{
        {"a stray letter over the kana before the run",
         "ファイル fd %d を閉じる",
         {glyph("L", 62, true), glyph("f", 100, true), glyph("d", 120, false),
          glyph("%", 160, true), glyph("d", 180, false)},
         {QStringLiteral("f"), QStringLiteral("d"), QStringLiteral("%"), QStringLiteral("d")}},
        {"a stray letter beside the kana, nearer it than the run",
         "ファイル fd %d を閉じる",
         {glyph("I", 72, true), glyph("L", 78, false), glyph("f", 100, true),
          glyph("d", 120, false), glyph("%", 160, true), glyph("d", 180, false)},
         {QStringLiteral("f"), QStringLiteral("d"), QStringLiteral("%"), QStringLiteral("d")}},
        {"a stray letter wholly beside the run, nearer it than the kana's box",
         "ファイル fd %d を閉じる",
         {glyph("L", 86, true), glyph("f", 100, true), glyph("d", 120, false),
          glyph("%", 160, true), glyph("d", 180, false)},
         {QStringLiteral("f"), QStringLiteral("d"), QStringLiteral("%"), QStringLiteral("d")}},
        {"a stray letter over the kana after the run",
         "ファイル fd %d を閉じる",
         {glyph("f", 100, true), glyph("d", 120, false), glyph("%", 160, true),
          glyph("d", 180, false), glyph("E", 222, true)},
         {QStringLiteral("f"), QStringLiteral("d"), QStringLiteral("%"), QStringLiteral("d")}},
        {"a stray letter over Hangul",
         "AppStream 메타 데이터",
         {glyph("AppStream", 0, true), glyph("I", 203, true)},
         {QStringLiteral("AppStream")}},
        {"a stray letter over Han",
         "96s: 内存不足",
         {glyph("%", 0, true), glyph("s", 20, false), glyph(":", 40, false), glyph("N", 101, true)},
         {QStringLiteral("%"), QStringLiteral("s"), QStringLiteral(":")}},
        {"a doubted word replaced in its place",
         "ファイル fd %d を閉じる",
         {glyph("f", 100, true), glyph("d", 120, false), glyph("%", 160, true),
          glyph("d", 180, false)},
         {QStringLiteral("f"), QStringLiteral("d"), QStringLiteral("%"), QStringLiteral("d")}},
        {"a wider reading over the blanks around the run",
         "ファイル fd %d を閉じる",
         {glyph("(", 84, true), glyph("fd", 100, false), glyph(")", 196, false)},
         {QStringLiteral("("), QStringLiteral("fd"), QStringLiteral(")")}},
    };
    for (const Case &c : cases) {
        const RecognizedLine line = lineOf(QString::fromUtf8(c.line));
        const QList<tess::LatinRun> runs = tess::latinRuns({line});
        ASSERT_EQ(runs.size(), 1) << c.name;
        QStringList kept;
        for (const RecognizedGlyph &g : tess::withinRun(line, runs[0], c.read))
            kept.append(g.text);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
    // A line of Latin text alone has no other reading to keep.
    const RecognizedLine latin = lineOf(QStringLiteral("sroutofmemory"));
    const QList<RecognizedGlyph> read{glyph("%s", 0, true), glyph("out", 60, true)};
    EXPECT_EQ(tess::withinRun(latin, tess::latinRuns({latin}).front(), read).size(), 2);
}

// A run read again with the Latin model begins past the space before it, also where the
// engine's box of its first character reached over the character before it: the Japanese
// model's box of the "h" of "host" held the "ー" before it, which the Latin model read as an em
// dash ("サーバー — host %s").
TEST(TesseractLatinRuns, aRunReadAgainLeavesTheMarkBeforeItsSpaceAlone)
{
    const QList<QStringList> rows =
        test::rowsOf("%s: ファイルを開けません\n子プロセスが終了コード %d で終了しました\n"
                     "ログファイル log %s を作成しました\nしばらくお待ちください\n"
                     "サーバー host %s に接続しています\n設定 config を保存しました\n");
    const Recognition result = TesseractRecognizer().recognize(
        test::renderedRows(rows, QStringLiteral("Noto Sans CJK JP"), 14), kWindowLanguages);
    ASSERT_TRUE(result.ok());
    const QString text = allText(result);
    EXPECT_TRUE(text.contains(QStringLiteral("サーバー host %s"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x2014))) << text.toStdString();
}

tess::Pass reading(const QString &text, int confidence)
{
    tess::Pass pass;
    pass.ok = true;
    pass.confidence = confidence;
    pass.lines.append(RecognizedLine{text, QRectF(0, 0, 200, 20), confidence / 100.0});
    return pass;
}

// A sure reading in Hangul settles the script whatever the groups before it read (their
// readings are cancelled as soon as it comes, so the first reading after start need not wait for
// the Chinese models); an unsure one, or none, leaves the choice as it was.
TEST(TesseractScripts, aSureKoreanReadingSettlesTheChoiceAlone)
{
    const QStringList sets{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                           QStringLiteral("eng"), QStringLiteral("jpn"), QStringLiteral("kor")};
    const tess::Pass cancelled;
    const tess::Pass korean = reading(QStringLiteral("픽셀 데이터에 대한 포인터"), 82);
    const tess::Pass unsureKorean = reading(QStringLiteral("픽셀 데이터에 대한 포인터"), 60);
    const tess::Pass chinese = reading(QStringLiteral("更改主目录的属主失败"), 88);
    const tess::Pass english = reading(QStringLiteral("Access method"), 85);
    struct Case {
        const char *name;
        std::vector<tess::Pass> passes;
        qsizetype chosen;
    };
    const std::vector<Case> cases{
        {"the others cancelled", {cancelled, cancelled, cancelled, cancelled, korean}, 4},
        {"a sure English reading before it", {cancelled, cancelled, english, cancelled, korean}, 4},
        {"an unsure Korean reading", {chinese, chinese, english, cancelled, unsureKorean}, 0},
        {"Chinese text", {chinese, chinese, english, cancelled, cancelled}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tess::chooseGroup(sets, c.passes), c.chosen) << c.name;
        EXPECT_EQ(tess::settlesAlone(sets[4], c.passes[4]), c.chosen == 4) << c.name;
    }
}

} // namespace
} // namespace vistrel
