#include "platform/TesseractRecognizer.h"
#include "platform/TesseractImage.h"
#include "platform/TesseractScripts.h"

#include "support/RecognitionText.h"
#include "support/RenderedText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace vistrel {
namespace {

using test::allText;
using test::errorRate;
using test::kWindowLanguages;
using test::withoutSpaces;

struct ScreenText {
    const char *name;
    QStringList lines;
    const char *family;
    int pixelSize;
    QStringList expected;
};

class RecognizesScreenText : public ::testing::TestWithParam<ScreenText> {};

TEST_P(RecognizesScreenText, readsTheWordsInTheirOrder)
{
    static TesseractRecognizer recognizer;
    const ScreenText &c = GetParam();
    const Recognition result = recognizer.recognize(
        test::renderedText(c.lines, QString::fromLatin1(c.family), c.pixelSize), kWindowLanguages);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QString text = allText(result);
    ASSERT_EQ(result.lines.size(), c.lines.size()) << text.toStdString();
    qsizetype from = 0;
    for (const QString &word : c.expected) {
        const qsizetype at = text.indexOf(word, from);
        EXPECT_GE(at, 0) << "missing «" << word.toStdString() << "» in:\n" << text.toStdString();
        if (at >= 0)
            from = at + word.size();
    }
    // No space left between neighbouring Chinese or Japanese characters.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral(
        "[\\x{4e00}-\\x{9fff}\\x{3040}-\\x{30ff}] [\\x{4e00}-\\x{9fff}\\x{3040}-\\x{30ff}]"))))
        << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    NotoCjk, RecognizesScreenText,
    ::testing::Values(
        // Smaller than the engine reads well: read at twice the size.
        ScreenText{"English8",
                   {QStringLiteral("Save a copy of the window")},
                   "Noto Sans CJK SC",
                   8,
                   {QStringLiteral("copy"), QStringLiteral("of the window")}},
        ScreenText{
            "English12",
            {QStringLiteral("Open the settings window"), QStringLiteral("Save a copy as PNG")},
            "Noto Sans CJK SC",
            12,
            {QStringLiteral("settings"), QStringLiteral("window"), QStringLiteral("copy"),
             QStringLiteral("PNG")}},
        ScreenText{
            "Chinese14",
            {QStringLiteral("文件 编辑 视图 帮助"), QStringLiteral("打开最近的项目并保存设置")},
            "Noto Sans CJK SC",
            14,
            {QStringLiteral("文件"), QStringLiteral("编辑"), QStringLiteral("帮助"),
             QStringLiteral("最近的项目"), QStringLiteral("保存设置")}},
        ScreenText{
            "Chinese16",
            {QStringLiteral("截图完成后自动复制到剪贴板"), QStringLiteral("识别文字 Ctrl+C")},
            "Noto Sans CJK SC",
            16,
            {QStringLiteral("截图完成后自动复制到剪贴板"), QStringLiteral("识别文字")}},
        ScreenText{
            "Japanese14",
            {QStringLiteral("ファイルを開いてください"), QStringLiteral("設定を保存しました")},
            "Noto Sans CJK JP",
            14,
            {QStringLiteral("ファイル"), QStringLiteral("開いて"), QStringLiteral("設定を保存")}},
        ScreenText{"Korean15",
                   {QStringLiteral("설정을 저장했습니다"), QStringLiteral("파일 열기")},
                   "Noto Sans CJK KR",
                   15,
                   {QStringLiteral("저장"), QStringLiteral("파일 열기")}},
        ScreenText{"Traditional14",
                   {QStringLiteral("這個檔案已經儲存"), QStringLiteral("開啟最近的專案")},
                   "Noto Sans CJK TC",
                   14,
                   {QStringLiteral("檔案"), QStringLiteral("儲存"), QStringLiteral("專案")}}),
    [](const auto &info) { return std::string(info.param.name); });

// A screen of a real program with the text it showed (tests/platform/data/README).
struct Screen {
    QImage image;
    QStringList shown;
};

Screen screen(const char *name)
{
    const QString base = qEnvironmentVariable("VISTREL_SOURCE_DIR") +
                         QStringLiteral("/tests/platform/data/") + QString::fromLatin1(name);
    Screen s;
    s.image = QImage(base + QStringLiteral(".png"));
    QFile text(base + QStringLiteral(".txt"));
    if (text.open(QIODevice::ReadOnly))
        s.shown = QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return s;
}

// Lines of a zenity window: every line read (but the last, cut by the bottom of the
// selection) starts as the shown line starts, and none is cut in pieces.
TEST(TesseractRecognizer, linesOfInterfaceTextKeepTheirStart)
{
    TesseractRecognizer recognizer;
    for (const char *name : {"zenity-chinese-14px", "zenity-japanese-14px"}) {
        const Screen s = screen(name);
        ASSERT_FALSE(s.image.isNull()) << name;
        const Recognition result = recognizer.recognize(s.image, kWindowLanguages);
        ASSERT_TRUE(result.ok());
        ASSERT_GE(result.lines.size(), 20) << name << allText(result).toStdString();
        for (qsizetype i = 0; i + 1 < result.lines.size(); ++i) {
            // A line that lost its start begins further on; the engine may misread a
            // character here and there.
            const QString read = withoutSpaces(result.lines[i].text);
            const QString shown = withoutSpaces(s.shown.value(i));
            EXPECT_TRUE(read.left(2) == shown.left(2) || read.mid(1, 2) == shown.mid(1, 2))
                << name << " line " << i << ": «" << read.toStdString() << "» for «"
                << shown.toStdString() << "»";
        }
    }
}

// Simplified and Traditional Chinese come from the image at hand: each screen reads the same
// after a screen of the other script as it does first, in the characters it shows (each
// model also reads the other script, surely, in characters of its own).
TEST(TesseractRecognizer, chineseScriptComesFromTheImageNotTheOneBefore)
{
    const Screen simplified = screen("zenity-simplified-16px");
    const Screen traditional = screen("zenity-traditional-14px");
    ASSERT_FALSE(simplified.image.isNull());
    ASSERT_FALSE(traditional.image.isNull());
    const struct {
        const Screen &screen;
        const Screen &before;
        QString shown;
        QString otherScript;
    } cases[] = {
        {simplified, traditional, QStringLiteral("写操作未在记录边界处终止"),
         QStringLiteral("記錄")},
        {traditional, simplified, QStringLiteral("並未於區段界限結束寫入"), QStringLiteral("区段")},
    };
    for (const auto &c : cases) {
        TesseractRecognizer recognizer;
        const QString first = allText(recognizer.recognize(c.screen.image, kWindowLanguages));
        EXPECT_TRUE(first.contains(c.shown)) << first.toStdString();
        EXPECT_FALSE(first.contains(c.otherScript)) << first.toStdString();
        ASSERT_TRUE(recognizer.recognize(c.before.image, kWindowLanguages).ok());
        const QString after = allText(recognizer.recognize(c.screen.image, kWindowLanguages));
        EXPECT_EQ(after.toStdString(), first.toStdString());
    }
}

// The engine read a quote mark into the blank before an indented or following line when a
// margin was added around text that had room of its own.
TEST(TesseractRecognizer, noStrayQuoteBeforeALine)
{
    const Screen s = screen("zenity-english-3-lines");
    ASSERT_FALSE(s.image.isNull());
    const Recognition result = TesseractRecognizer().recognize(s.image, kWindowLanguages);
    ASSERT_EQ(result.lines.size(), 3) << allText(result).toStdString();
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(result.lines[i].text, s.shown[i]);
}

// Two columns side by side (as `pr -2` sets a licence) come column after column, each in
// its own order, the way the engine found them.
TEST(TesseractRecognizer, twoColumnsAreReadColumnByColumn)
{
    const Screen s = screen("zenity-two-columns");
    ASSERT_FALSE(s.image.isNull());
    const Recognition result = TesseractRecognizer().recognize(s.image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    // Where each shown line (of a few distinctive ones) comes in the text read.
    const QString text = allText(result);
    const auto at = [&](const char *line) {
        const qsizetype found = text.indexOf(QString::fromLatin1(line));
        EXPECT_GE(found, 0) << "missing «" << line << "» in:\n" << text.toStdString();
        return found;
    };
    const qsizetype leftTop = at("GNU GENERAL PUBLIC LICENSE");
    const qsizetype leftMiddle = at("speak of free software");
    const qsizetype leftBottom = at("For example, if you distribute copies");
    const qsizetype rightTop = at("assert copyright on the software");
    const qsizetype rightMiddle = at("program is threatened");
    const qsizetype rightBottom = at("TERMS AND CONDITIONS");
    EXPECT_LT(leftTop, leftMiddle);
    EXPECT_LT(leftMiddle, leftBottom);
    EXPECT_LT(leftBottom, rightTop);
    EXPECT_LT(rightTop, rightMiddle);
    EXPECT_LT(rightMiddle, rightBottom);
}

// Two columns of short messages read column after column, whether the selection is tight
// around them or has room to spare: the engine's layout decides, not the size of the image.
// (A tight selection was read row by row, each line of the one column joined to the line of
// the other beside it.)
TEST(TesseractRecognizer, columnsAreReadColumnByColumnWhateverTheMargin)
{
    const QStringList shown = screen("zenity-columns").shown;
    ASSERT_EQ(shown.size(), 16);
    QStringList texts;
    for (const char *name : {"zenity-columns-594x207", "zenity-columns-767x400"}) {
        const Screen s = screen(name);
        ASSERT_FALSE(s.image.isNull()) << name;
        const Recognition result = TesseractRecognizer().recognize(s.image, kWindowLanguages);
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result.lines.size(), shown.size()) << name << "\n"
                                                     << allText(result).toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_LT(errorRate(result.lines[i].text, shown[i]), 0.2)
                << name << " line " << i << ": «" << result.lines[i].text.toStdString() << "» for «"
                << shown[i].toStdString() << "»";
        texts.append(allText(result));
    }
    EXPECT_EQ(texts[0], texts[1]);
}

// The layout can leave whole lines out without a word (here two of 25 messages of a narrow
// selection): every band of ink ends up in a line, in its place.
TEST(TesseractRecognizer, noLineOfInkIsLeftOut)
{
    const Screen s = screen("zenity-japanese-400px");
    ASSERT_FALSE(s.image.isNull());
    ASSERT_EQ(s.shown.size(), 25);
    const Recognition result = TesseractRecognizer().recognize(s.image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.lines.size(), s.shown.size()) << allText(result).toStdString();
    for (qsizetype i = 0; i < s.shown.size(); ++i) {
        // Long lines are cut by the right edge of the selection: what the image shows of
        // the line is its start.
        const QString read = withoutSpaces(result.lines[i].text);
        const QString start = withoutSpaces(s.shown[i]).left(read.size());
        EXPECT_LT(errorRate(read, start), 0.35) << "line " << i << ": «" << read.toStdString()
                                                << "» for «" << s.shown[i].toStdString() << "»";
    }
}

// A blank line between two paragraphs starts the next one; lines that merely follow each
// other, and the top of the next column, do not.
TEST(TesseractRecognizer, paragraphsBehindABlankLineAreMarked)
{
    const Screen licence = screen("zenity-licence-paragraphs");
    ASSERT_FALSE(licence.image.isNull());
    const Recognition paragraphs = TesseractRecognizer().recognize(licence.image, kWindowLanguages);
    ASSERT_EQ(paragraphs.lines.size(), 12) << allText(paragraphs).toStdString();
    for (qsizetype i = 0; i < paragraphs.lines.size(); ++i)
        EXPECT_EQ(paragraphs.lines[i].startsParagraph, i == 7 || i == 9)
            << "line " << i << ": " << paragraphs.lines[i].text.toStdString();

    const Screen page = screen("zenity-two-columns");
    ASSERT_FALSE(page.image.isNull());
    const Recognition columns = TesseractRecognizer().recognize(page.image, kWindowLanguages);
    const auto startsParagraph = [&](const char *start) -> std::optional<bool> {
        for (const RecognizedLine &line : columns.lines) {
            if (line.text.contains(QString::fromLatin1(start)))
                return line.startsParagraph;
        }
        ADD_FAILURE() << "missing «" << start << "» in:\n" << allText(columns).toStdString();
        return std::nullopt;
    };
    EXPECT_EQ(startsParagraph("Preamble"), true);
    EXPECT_EQ(startsParagraph("speak of free software"), true);
    EXPECT_EQ(startsParagraph("software and other kinds of works"), false);
    EXPECT_EQ(startsParagraph("price. Our General Public Licenses"), false);
    // The right column goes on with the paragraph that the left one leaves open.
    EXPECT_EQ(startsParagraph("assert copyright on the software"), false);
}

// Screens of zenity text views with 60 pixels of the screen around the text
// (tests/platform/data/README), and how well they read.
struct MarginScreen {
    const char *name;
    // The highest error rate at any margin: the command line's with the right model
    // (tesseract crop.png - -l …) plus a few points; the 40 pixel cuts add the titles and
    // buttons of the windows.
    double maxError;
    bool latin;
};

const MarginScreen kMarginScreens[] = {
    {"zenity-margins-sim14", 0.06, false},     // 15 gnutls messages, 14 px
    {"zenity-margins-sim2views", 0.09, false}, // two views of 15 git messages, 16 px
    {"zenity-margins-tra14", 0.07, false},     // 12 git zh_TW messages, 14 px
    {"zenity-margins-mixed14", 0.06, false},   // 8 git messages with Latin words
    {"zenity-margins-eng9", 0.05, true},       // 16 gawk messages, DejaVu Sans 9 pt
};

// Reads the screen cut with each margin around its text and checks the error rate, and that
// Latin text has no Han character.
void readsAtEachMargin(TesseractRecognizer &recognizer, const MarginScreen &c,
                       std::initializer_list<int> margins, const QStringList &languages)
{
    const Screen s = screen(c.name);
    ASSERT_FALSE(s.image.isNull()) << c.name;
    const QRect text = s.image.rect().adjusted(60, 60, -60, -60);
    for (const int margin : margins) {
        const QImage cut = s.image.copy(text.adjusted(-margin, -margin, margin, margin));
        const Recognition result = recognizer.recognize(cut, languages);
        ASSERT_TRUE(result.ok());
        const QString read = allText(result);
        const double error = errorRate(read, s.shown.join(QLatin1Char('\n')));
        if (qEnvironmentVariableIsSet("VISTREL_OCR_CER"))
            std::printf("%s margin %d, %s first: CER %.1f %%\n", c.name, margin,
                        qPrintable(languages.front()), error * 100);
        EXPECT_LE(error, c.maxError) << c.name << " margin " << margin << ":\n"
                                     << read.toStdString();
        if (c.latin) {
            EXPECT_FALSE(read.contains(QRegularExpression(QStringLiteral("\\p{Han}"))))
                << c.name << " margin " << margin << ":\n"
                << read.toStdString();
        }
    }
}

// The same text is read in its own script and model at every margin a user's selection may
// take, from tight around the text to the views' frames, the windows' title bars and buttons,
// and with two views side by side: Simplified stays Simplified, Traditional Traditional,
// English is read with the English model (no Chinese glyph for its punctuation), and mixed
// lines keep their Chinese. (A sample band of a few lines cut across frames and views once
// chose Traditional for Simplified text, Simplified for Traditional text, and one column for
// two views.)
TEST(TesseractRecognizer, scriptAndModelComeFromTheWholeTextAtEveryMarginAndLayout)
{
    TesseractRecognizer recognizer;
    for (const MarginScreen &c : kMarginScreens)
        readsAtEachMargin(recognizer, c, {2, 3, 4, 10, 40}, kWindowLanguages);
}

// With Traditional Chinese first (a desktop in Taiwan), Traditional text reads in the
// Traditional model, and Simplified text still in the Simplified one: the other model wins on
// clear evidence of the text.
TEST(TesseractRecognizer, theOtherChineseModelWinsOnlyOnClearEvidence)
{
    QStringList traditionalFirst = kWindowLanguages;
    traditionalFirst.move(1, 0);
    TesseractRecognizer recognizer;
    for (const MarginScreen &c : kMarginScreens) {
        if (!c.latin)
            readsAtEachMargin(recognizer, c, {3, 40}, traditionalFirst);
    }
}

// An English line over a Chinese one, read by both Chinese models: the Traditional model runs
// the English words together and is surer of them, while its Han characters are the doubtful
// ones. Word confidence alone would give the Simplified text to the Traditional model.
TEST(TesseractRecognizer, surerLatinWordsDoNotMakeTheOtherChineseModelWin)
{
    // `doubt`: how much less than sure the model is of each Han character.
    const auto pass = [](const char *english, const char *chinese, int confidence, double doubt) {
        tess::Pass p;
        p.ok = true;
        RecognizedLine han{QString::fromUtf8(chinese), QRectF(0, 30, 120, 20), 0.9};
        double x = 0;
        for (const QChar c : han.text) {
            han.glyphs.append(RecognizedGlyph{QString(c), x, x + 17, 1 - doubt, false});
            x += 17;
        }
        p.lines = {RecognizedLine{QString::fromUtf8(english), QRectF(0, 0, 170, 20), 0.9}, han};
        p.confidence = confidence;
        p.confidentCharacters = 25;
        return p;
    };
    const QStringList sets{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                           QStringLiteral("eng")};
    // As read from the screen of the end-to-end test (confidence 81 against 90).
    const tess::Pass simplified = pass("Vistrel reads this line", "识别这一行文字", 81, 0.0);
    const tess::Pass traditional = pass("Vistrelreadsthis line", "識別這一行文字", 90, 0.02);
    EXPECT_EQ(tess::chooseGroup(sets, {simplified, traditional}), 0);
    // Surer of the characters the two scripts write differently: the other model wins.
    const tess::Pass clearer = pass("Vistrel reads this line", "識別這一行文字", 90, 0.0);
    const tess::Pass doubting = pass("Vistrel reads this line", "识别这一行文字", 81, 0.2);
    EXPECT_EQ(tess::chooseGroup(sets, {doubting, clearer}), 1);
}

// What makes a reading Chinese, and which of its lines with Latin letters are read again
// beside the English model.
TEST(TesseractRecognizer, chineseLinesAmongEnglishOnesAreChineseAndEnglishLinesAreReadAgain)
{
    const auto lines = [](std::initializer_list<const char *> texts) {
        QList<RecognizedLine> out;
        for (const char *text : texts)
            out.append(RecognizedLine{QString::fromUtf8(text), QRectF(0, 0, 100, 20), 0.9});
        return out;
    };
    struct Case {
        QList<RecognizedLine> lines;
        bool chinese;
    };
    const Case cases[] = {
        // Two Chinese lines in a window that also shows two longer English ones.
        {lines({"Vistrel reads this line", "识别这一行文字", "Vistrel reads this line",
                "识别这一行文字", "2 lines, copied automatically"}),
         true},
        // A Han character for a mark in an English line.
        {lines({"you have too many 小", "unexpected end of file", "missing operand"}), false},
        {lines({"Save a copy of the window"}), false},
        {lines({"打开最近的项目并保存设置"}), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tess::mostlyHan(c.lines), c.chinese) << c.lines.front().text.toStdString();

    // Such a window read by both groups: the Chinese group, not quite sure, reads the English
    // lines too; the Latin group, sure of its English, misreads the Chinese lines. The
    // Chinese group reads the image.
    const auto pass = [](QList<RecognizedLine> read, int confidence, int confidentCharacters) {
        tess::Pass p;
        p.ok = true;
        p.lines = std::move(read);
        p.confidence = confidence;
        p.confidentCharacters = confidentCharacters;
        return p;
    };
    const QStringList sets{QStringLiteral("chi_sim"), QStringLiteral("eng")};
    const tess::Pass chinese = pass(cases[0].lines, 79, 51);
    const tess::Pass latin =
        pass(lines({"Vistrel reads this line", "RAMEE", "Vistrel reads this line", "RBA",
                    "2 lines, copied automatically"}),
             76, 59);
    EXPECT_EQ(tess::chooseGroup(sets, {chinese, latin}), 0);
    // Text with no Chinese line stays with the Latin group.
    EXPECT_EQ(tess::chooseGroup(sets, {pass(cases[1].lines, 79, 51), latin}), 1);

    // The Chinese model alone runs the words of an English line together, and is sure of them.
    const auto sureOfEach = [](RecognizedLine line) {
        double x = 0;
        for (const QChar c : line.text) {
            if (!c.isSpace())
                line.glyphs.append(RecognizedGlyph{QString(c), x, x + 8, 0.99, false});
            x += 8;
        }
        return line;
    };
    EXPECT_TRUE(tess::doubtsLatinLetters(sureOfEach(lines({"Vistrelreadsthis line"}).front())));
    EXPECT_FALSE(tess::doubtsLatinLetters(sureOfEach(lines({"识别 PNG 文字"}).front())));
    EXPECT_FALSE(tess::doubtsLatinLetters(sureOfEach(lines({"识别这一行文字"}).front())));
}

// Mixed text often has ten lines to read again with the English model: they are read on
// several threads at once, and each line still gets its own reading, whatever the order in
// which the threads finish.
TEST(TesseractRecognizer, linesReadAgainSideBySideKeepTheirOwnReadings)
{
    constexpr int kLines = 12;
    QImage grey(120, kLines * 20, QImage::Format_Grayscale8);
    QList<RecognizedLine> lines;
    for (int i = 0; i < kLines; ++i) {
        for (int y = i * 20; y < i * 20 + 20; ++y)
            std::fill_n(grey.scanLine(y), grey.width(), uchar(10 + i * 20));
        lines.append(
            RecognizedLine{QStringLiteral("file %1").arg(i), QRectF(10, i * 20 + 4, 100, 12), 0.5});
    }
    // Each reading tells the line by its grey; the first two wait for each other, so the
    // lines must be read two at a time.
    std::mutex lock;
    std::condition_variable arrived;
    int calls = 0;
    bool readAlone = false;
    const tess::LineReader readLine = [&](const QImage &line) {
        {
            std::unique_lock guard(lock);
            if (++calls <= 2) {
                arrived.notify_all();
                if (!arrived.wait_for(guard, std::chrono::seconds(20), [&] { return calls >= 2; }))
                    readAlone = true;
            }
        }
        tess::Pass pass;
        pass.ok = true;
        const int value = line.pixelColor(line.width() / 2, line.height() / 2).red();
        pass.lines.append(
            RecognizedLine{QStringLiteral("grey %1").arg(value), QRectF(line.rect()), 0.9});
        return pass;
    };
    tess::readLatinLinesAgain(readLine, grey, 1, lines, 2);
    EXPECT_FALSE(readAlone);
    ASSERT_EQ(lines.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        EXPECT_EQ(lines[i].text, QStringLiteral("grey %1").arg(10 + i * 20));
}

// The lines the layout left out (a table's cells) are handed over as each is kept, so that their
// Latin letters can be read again with the English model while the others are still read: what
// is handed over is the line that goes in its place, and the cut readLatinLinesAgain later reads
// of it is the one latinLineCut gives, pixel for pixel (a reading made ahead of it is taken by
// its pixels).
TEST(TesseractRecognizer, linesLeftOutAreHandedOverAsTheyAreKept)
{
    QImage grey(160, 200, QImage::Format_Grayscale8);
    grey.fill(255);
    const auto ink = [&](const QRect &box, int value) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            std::fill_n(grey.scanLine(y) + box.left(), box.width(), uchar(value));
    };
    QList<RecognizedLine> lines{
        RecognizedLine{QStringLiteral("file 1"), QRectF(10, 10, 100, 12), 0.9}};
    ink(QRect(10, 10, 100, 12), 0);
    // Three bands of ink no line covers, each of its own grey; the middle one is read with too
    // little confidence to be kept.
    const int greys[] = {20, 60, 100};
    for (int i = 0; i < 3; ++i)
        ink(QRect(20, 50 + i * 40, 30, 12), greys[i]);
    const tess::PieceReader readPiece = [](const QImage &piece, bool) {
        const int value = piece.pixelColor(piece.width() / 2, piece.height() / 2).red();
        tess::Pass pass;
        pass.ok = true;
        pass.lines.append(RecognizedLine{QStringLiteral("AB%1").arg(value),
                                         QRectF(2, 2, piece.width() - 4, piece.height() - 4),
                                         value == 60 ? 0.3 : 0.9});
        return pass;
    };
    std::mutex lock;
    QList<RecognizedLine> found;
    tess::keepEveryInkLine(readPiece, QStringLiteral("chi_sim"), grey, 255, 1, lines, 2,
                           [&](const RecognizedLine &line) {
                               std::lock_guard guard(lock);
                               found.append(line);
                           });
    ASSERT_EQ(found.size(), 2);
    ASSERT_EQ(lines.size(), 3);
    for (const RecognizedLine &line : found) {
        const auto kept = std::find_if(lines.begin(), lines.end(), [&](const RecognizedLine &l) {
            return l.text == line.text;
        });
        ASSERT_NE(kept, lines.end()) << line.text.toStdString();
        EXPECT_EQ(kept->box, line.box);
        EXPECT_EQ(kept->confidence, line.confidence);
    }

    std::vector<QImage> cuts;
    for (const RecognizedLine &line : found) {
        const std::optional<QRect> cut = tess::latinLineCut(line, grey, 1);
        ASSERT_TRUE(cut);
        cuts.push_back(grey.copy(*cut));
    }
    std::vector<QImage> read;
    const tess::LineReader readLine = [&](const QImage &line) {
        {
            std::lock_guard guard(lock);
            read.push_back(line);
        }
        return tess::Pass{};
    };
    tess::readLatinLinesAgain(readLine, grey, 1, lines, 1);
    for (const QImage &cut : cuts)
        EXPECT_NE(std::find(read.begin(), read.end(), cut), read.end());
}

// A line with Latin letters is read again with the English model beside the Chinese one; where
// that reading put Latin letters on Han characters the Chinese model alone was sure of, those
// characters stay (at 2–3 pixel margins "无法解密 PEM 加密的私钥" came back as "FERS PEM
// 加密的私钥"). Boxes as the engine gives them: rough, one may reach over its neighbours.
TEST(TesseractRecognizer, aLineReadAgainKeepsTheHanCharactersTheChineseModelWasSureOf)
{
    const auto glyphs = [](std::initializer_list<RecognizedGlyph> list) {
        return QList<RecognizedGlyph>(list);
    };
    const QList<RecognizedGlyph> chinese = glyphs({
        {QStringLiteral("无"), 0, 14, 0.97, true},
        {QStringLiteral("法"), 14, 28, 0.95, false},
        {QStringLiteral("解"), 28, 42, 0.93, false},
        {QStringLiteral("密"), 42, 70, 0.96, false}, // reaches over the blank
        {QStringLiteral("P"), 62, 70, 0.90, true},
        {QStringLiteral("E"), 70, 78, 0.88, false},
        {QStringLiteral("M"), 78, 88, 0.91, false},
        {QStringLiteral("加"), 94, 108, 0.99, true},
        {QStringLiteral("密"), 108, 122, 0.99, false},
    });
    const QList<RecognizedGlyph> mixed = glyphs({
        {QStringLiteral("F"), 0, 12, 0.62, true},
        {QStringLiteral("E"), 13, 26, 0.71, false},
        {QStringLiteral("R"), 27, 40, 0.60, false},
        {QStringLiteral("S"), 41, 54, 0.66, false},
        {QStringLiteral("P"), 62, 70, 0.97, true},
        {QStringLiteral("E"), 70, 78, 0.98, false},
        {QStringLiteral("M"), 78, 88, 0.98, false},
        {QStringLiteral("加"), 94, 108, 0.99, true},
        {QStringLiteral("密"), 108, 122, 0.99, false},
    });
    EXPECT_EQ(tess::keepSureHan(chinese, mixed), QStringLiteral("无法解密 PEM 加密"));

    // Han characters the Chinese model doubted give way to the letters.
    QList<RecognizedGlyph> doubted = chinese;
    for (RecognizedGlyph &glyph : doubted)
        glyph.confidence = std::min(glyph.confidence, 0.5);
    EXPECT_TRUE(tess::keepSureHan(doubted, mixed).isEmpty());
    // Where the Chinese model saw letters too, the second reading stands; and a mark read on a
    // Han character's rough box takes no character back ("标签。" is no "标签签").
    const QList<RecognizedGlyph> english = glyphs({
        {QStringLiteral("F"), 0, 12, 0.90, true},
        {QStringLiteral("i"), 13, 26, 0.90, false},
    });
    EXPECT_TRUE(tess::keepSureHan(english, glyphs({{QStringLiteral("F"), 0, 12, 0.9, true},
                                                   {QStringLiteral("E"), 13, 26, 0.9, false}}))
                    .isEmpty());
    const QList<RecognizedGlyph> label = glyphs(
        {{QStringLiteral("标"), 0, 14, 0.99, true}, {QStringLiteral("签"), 14, 44, 0.99, false}});
    EXPECT_TRUE(tess::keepSureHan(label, glyphs({{QStringLiteral("标"), 0, 14, 0.99, true},
                                                 {QStringLiteral("签"), 14, 28, 0.99, false},
                                                 {QStringLiteral("。"), 38, 44, 0.99, true}}))
                    .isEmpty());
}

// Engines are kept warm between recognitions and let go after the quiet time.
TEST(TesseractRecognizer, idleEnginesAreLetGoAfterTheQuietTime)
{
    const QImage image = test::renderedText({QStringLiteral("Keep the engines warm")},
                                            QStringLiteral("Noto Sans CJK SC"), 16);
    TesseractRecognizer warm({}, std::chrono::hours(1));
    ASSERT_TRUE(warm.recognize(image, kWindowLanguages).ok());
    EXPECT_GT(warm.idleEngines(), 0);
    warm.releaseIdleEngines();
    EXPECT_EQ(warm.idleEngines(), 0);
    // Made again when needed.
    EXPECT_FALSE(warm.recognize(image, kWindowLanguages).lines.isEmpty());

    TesseractRecognizer quiet({}, std::chrono::milliseconds(200));
    ASSERT_TRUE(quiet.recognize(image, kWindowLanguages).ok());
    ASSERT_TRUE(test::waitUntil([&] { return quiet.idleEngines() == 0; }, 10000));
    const Recognition again = quiet.recognize(image, kWindowLanguages);
    ASSERT_EQ(again.lines.size(), 1);
    EXPECT_TRUE(again.lines[0].text.contains(QStringLiteral("engines warm")));
}

TEST(TesseractRecognizer, textInsideADarkFrameOfTheDesktop)
{
    const QImage text =
        test::renderedText({QStringLiteral("The cat is black and the window is open.")},
                           QStringLiteral("Noto Sans CJK SC"), 16);
    QImage framed(text.size() + QSize(8, 8), QImage::Format_RGB32);
    framed.fill(Qt::black);
    QPainter(&framed).drawImage(4, 4, text);
    const Recognition result = TesseractRecognizer().recognize(
        framed, {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en-US"),
                 QStringLiteral("ja-JP"), QStringLiteral("ko-KR"), QStringLiteral("fr-FR"),
                 QStringLiteral("de-DE"), QStringLiteral("es-ES"), QStringLiteral("ru-RU")});
    ASSERT_EQ(result.lines.size(), 1);
    EXPECT_TRUE(result.lines[0].text.contains(QStringLiteral("black and the window is open")))
        << result.lines[0].text.toStdString();
}

TEST(TesseractRecognizer, blankImageHasNoLinesAndNoError)
{
    QImage blank(400, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const Recognition result = TesseractRecognizer().recognize(blank, kWindowLanguages);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.lines.isEmpty());
}

TEST(TesseractRecognizer, missingLanguageDataIsAFailureNotACrash)
{
    QTemporaryDir data;
    // Only English is there; the Chinese engine asked for first cannot start.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata"),
                            QDir(data.path()).filePath(QStringLiteral("eng.traineddata"))));
    const Recognition result =
        TesseractRecognizer(data.path())
            .recognize(test::renderedText({QStringLiteral("你好")},
                                          QStringLiteral("Noto Sans CJK SC"), 16),
                       kWindowLanguages);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, RecognitionFailure::missingLanguageData);
    EXPECT_EQ(result.failedLanguage, QStringLiteral("chi_sim"));
}

TEST(TesseractRecognizer, linesComeTopToBottomWithBoxesInImagePixels)
{
    const QImage image = test::renderedText(
        {QStringLiteral("First line"), QStringLiteral("Second line"), QStringLiteral("Third line")},
        QStringLiteral("Noto Sans CJK SC"), 16);
    const Recognition result = TesseractRecognizer().recognize(image, {QStringLiteral("en-US")});
    ASSERT_EQ(result.lines.size(), 3);
    EXPECT_TRUE(result.lines[0].text.startsWith(QStringLiteral("First")));
    EXPECT_TRUE(result.lines[2].text.startsWith(QStringLiteral("Third")));
    for (qsizetype i = 1; i < result.lines.size(); ++i)
        EXPECT_GT(result.lines[i].box.top(), result.lines[i - 1].box.bottom() - 2);
    EXPECT_TRUE(QRectF(image.rect()).contains(result.lines[2].box));
}

// A long column is read in bands side by side: every line once, top to bottom, with its box
// where it stands in the image, and no paragraph where the bands meet.
TEST(TesseractRecognizer, aLongColumnComesBackWholeInOrderWithItsBoxes)
{
    QStringList shown;
    for (int i = 1; i <= 20; ++i)
        shown.append(QStringLiteral("Entry %1 of the settings list").arg(i));
    const QImage image = test::renderedText(shown, QStringLiteral("DejaVu Sans"), 15);
    const Recognition result = TesseractRecognizer().recognize(image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.lines.size(), shown.size()) << allText(result).toStdString();
    const double step = double(image.height() - 30) / double(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const RecognizedLine &line = result.lines[i];
        EXPECT_EQ(line.text, shown[i]);
        // Each box holds the middle of its own line of the picture.
        const double middle = 15 + step * (double(i) + 0.5);
        EXPECT_LE(line.box.top(), middle) << line.text.toStdString();
        EXPECT_GE(line.box.bottom(), middle - step / 4) << line.text.toStdString();
        EXPECT_TRUE(QRectF(image.rect()).contains(line.box)) << line.text.toStdString();
        EXPECT_FALSE(line.startsParagraph) << line.text.toStdString();
    }
}

// Where a column is cut into bands: in the gaps between the lines, along rows with no ink but
// long strokes (a view's frame), with about as many lines in each band; not at all where
// something else than text lies above or below the lines (a title bar's icon and buttons).
TEST(TesseractBands, aColumnIsCutOnlyAlongRowsWithoutInk)
{
    constexpr int kTop = 30;
    constexpr int kStep = 20;
    constexpr int kHeight = 12;
    enum Outside { nothing, frame, titleBar, statusBar };
    struct Case {
        const char *name;
        int lines;
        int bands;
        int leastLines;
        Outside outside;
        // Ink in the gap below this line (0: none), a speck or the whole gap.
        int inkBelow;
        bool gapFull;
        QList<int> linesAbove; // of each cut
    };
    const Case cases[] = {
        {"12 lines in two bands", 12, 2, 6, nothing, 0, false, {6}},
        {"a frame around the text", 12, 2, 6, frame, 0, false, {6}},
        {"a speck in the middle of the gap", 12, 2, 6, frame, 6, false, {6}},
        {"a line the layout missed fills the gap", 12, 2, 4, nothing, 6, true, {5}},
        {"the only gap is inked", 12, 2, 6, nothing, 6, true, {}},
        {"too few lines", 8, 2, 6, nothing, 0, false, {}},
        {"18 lines in three bands", 18, 3, 6, frame, 0, false, {6, 12}},
        {"a title bar above the text", 12, 2, 6, titleBar, 0, false, {}},
        {"buttons below the text", 12, 2, 6, statusBar, 0, false, {}},
    };
    for (const Case &c : cases) {
        QImage grey(200, kTop + c.lines * kStep + 30, QImage::Format_Grayscale8);
        grey.fill(255);
        QList<QRect> lines;
        for (int i = 0; i < c.lines; ++i)
            lines.append(QRect(10, kTop + i * kStep, 140, kHeight));
        const auto paint = [&grey](const QRect &r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(grey.scanLine(y) + r.left(), r.width(), uchar(20));
        };
        for (const QRect &line : lines)
            paint(line);
        if (c.outside == frame) {
            paint(QRect(2, 2, 196, 1));
            paint(QRect(2, 2, 1, grey.height() - 4));
            paint(QRect(2, grey.height() - 3, 196, 1));
        } else if (c.outside == titleBar) {
            paint(QRect(4, 6, 12, 12));
            paint(QRect(170, 8, 8, 8));
        } else if (c.outside == statusBar) {
            paint(QRect(120, grey.height() - 20, 30, 12));
        }
        int middleOfGap = 0;
        if (c.inkBelow > 0) {
            const QRect above = lines[c.inkBelow - 1];
            const int gapTop = above.bottom() + 1;
            const int gapBottom = lines[c.inkBelow].top() - 1;
            middleOfGap = (gapTop + gapBottom) / 2;
            paint(c.gapFull ? QRect(QPoint(160, gapTop), QPoint(190, gapBottom))
                            : QRect(100, middleOfGap, 2, 1));
        }
        const QList<int> cuts = tess::bandCuts(grey, 255, lines, c.bands, c.leastLines);
        QList<int> above;
        for (const int cut : cuts) {
            above.append(int(std::count_if(lines.begin(), lines.end(),
                                           [cut](const QRect &l) { return l.bottom() < cut; })));
            for (const QRect &line : lines)
                EXPECT_FALSE(cut >= line.top() && cut <= line.bottom()) << c.name;
            for (int x = 5; x < grey.width(); ++x)
                EXPECT_GT(grey.pixelColor(x, cut).value(), 200) << c.name << " x " << x;
        }
        EXPECT_EQ(above, c.linesAbove) << c.name;
        EXPECT_TRUE(std::is_sorted(cuts.begin(), cuts.end())) << c.name;
        if (c.inkBelow > 0 && !c.gapFull && !cuts.isEmpty()) {
            EXPECT_NE(cuts.front(), middleOfGap) << c.name;
        }
    }
}

// The reading of the whole image starts early only for the group that will most likely read
// it: sure of the sample in its own script, and for Chinese, the one of the user's script.
TEST(TesseractRecognizer, theWholeImageIsReadEarlyOnlyByTheLikelyReader)
{
    const auto pass = [](const char *text, int confidence) {
        tess::Pass p;
        p.ok = true;
        p.lines = {RecognizedLine{QString::fromUtf8(text), QRectF(0, 0, 170, 20), 0.9}};
        p.confidence = confidence;
        return p;
    };
    const QStringList sets{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                           QStringLiteral("eng"), QStringLiteral("jpn")};
    struct Case {
        qsizetype group;
        tess::Pass pass;
        bool early;
    };
    tess::Pass failed = pass("识别这一行文字", 95);
    failed.ok = false;
    const Case cases[] = {
        {0, pass("识别这一行文字", 90), true},
        {0, pass("识别这一行文字", 70), false},            // not sure
        {1, pass("識別這一行文字", 95), false},            // the other Chinese script
        {0, pass("Save a copy of the window", 95), false}, // English in a Chinese model
        {2, pass("Save a copy of the window", 75), true},
        {2, pass("Save a copy of the window", 60), false},
        {3, pass("キーが必要です", 91), true},
        {3, pass("A read-only session exists", 92), false}, // no kana
        {0, failed, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tess::likelyReader(sets, c.group, c.pass), c.early)
            << sets[c.group].toStdString() << ": " << c.pass.lines.front().text.toStdString();
    }
    // With Traditional Chinese first, Traditional reads early and Simplified does not.
    const QStringList traditionalFirst{QStringLiteral("chi_tra"), QStringLiteral("chi_sim")};
    EXPECT_TRUE(tess::likelyReader(traditionalFirst, 0, pass("識別這一行文字", 90)));
    EXPECT_FALSE(tess::likelyReader(traditionalFirst, 1, pass("识别这一行文字", 95)));
}

TEST(TesseractRecognizer, removesSpacesBetweenCjkCharactersOnly)
{
    const struct {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"打 开 文 件", u"打开文件"},
        {u"保存 设置 ，完成", u"保存设置，完成"},
        {u"ファ イル を 開く", u"ファイルを開く"},
        {u"Open 文件 now", u"Open 文件 now"},
        {u"설정 을 저장", u"설정 을 저장"},
        {u"hello  world", u"hello  world"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TesseractRecognizer::removeCjkSpaces(QString::fromUtf16(c.in)),
                  QString::fromUtf16(c.out));
}

TEST(TesseractRecognizer, groupsLanguagesByScript)
{
    EXPECT_EQ(TesseractRecognizer::languageSets(kWindowLanguages),
              (QStringList{QStringLiteral("chi_sim+eng"), QStringLiteral("chi_tra+eng"),
                           QStringLiteral("eng"), QStringLiteral("jpn"), QStringLiteral("kor")}));
    EXPECT_EQ(TesseractRecognizer::languageSets(
                  {QStringLiteral("fr-FR"), QStringLiteral("ru-RU"), QStringLiteral("es-ES")}),
              (QStringList{QStringLiteral("eng+fra+spa"), QStringLiteral("rus+eng")}));
}

// A capture of a scaled screen (a device pixel ratio of 1.5 or 2) is read pixel for pixel, as
// the same pixels at a ratio of 1 are: painted as it was, the text shrank to its size in points
// and lost its lines (a Traditional crop came back with 11 lines of misread characters for 14).
TEST(TesseractRecognizer, aCaptureOfAScaledScreenIsReadPixelForPixel)
{
    const QImage crop = QImage(test::sourcePath(QStringLiteral("bench/data/ocr/tc-14px.png")))
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(crop.isNull());
    TesseractRecognizer recognizer;
    const Recognition plain = recognizer.recognize(crop, kWindowLanguages);
    ASSERT_TRUE(plain.ok());
    ASSERT_EQ(plain.lines.size(), 14) << allText(plain).toStdString();
    for (const double ratio : {1.5, 2.0}) {
        QImage scaled = crop;
        scaled.setDevicePixelRatio(ratio);
        const Recognition read = recognizer.recognize(scaled, kWindowLanguages);
        ASSERT_TRUE(read.ok()) << ratio;
        EXPECT_EQ(allText(read), allText(plain)) << ratio;
        ASSERT_EQ(read.lines.size(), plain.lines.size()) << ratio;
        EXPECT_EQ(read.lines.back().box, plain.lines.back().box) << ratio;
    }
}

} // namespace
} // namespace vistrel
