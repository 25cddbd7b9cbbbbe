#include "platform/TesseractEngines.h"
#include "platform/TesseractImage.h"
#include "platform/TesseractRecognizer.h"
#include "platform/TesseractScripts.h"
#include "platform/TesseractViews.h"

#include "support/RecognitionText.h"
#include "support/RenderedPage.h"
#include "support/RenderedRows.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>

namespace vistrel {
namespace {

using test::allText;
using test::errorRate;
using test::kWindowLanguages;

const char *const kProse[] = {
    "The harbour was quiet before the boats came back in the evening, and the men who mended "
    "nets along the wall spoke little while the light went from the water. Children ran between "
    "the crates with a dog that belonged to nobody, and the gulls waited on the roofs of the "
    "sheds for what the day would leave them. Nobody in the town could remember a season as "
    "calm as this one had been.",
    "In the spring the council had voted to widen the road that climbs from the square to the "
    "old mill, a plan that had waited for money since before the war. The work began in May "
    "and the carts of stone went up and down the hill all summer, so that the dust lay on every "
    "window sill and the bakers kept their doors shut against it even on the warmest days.",
    "When the autumn storms arrived the new road held, though the river rose higher than anyone "
    "had seen it and the lower fields stood under water for a week. The mill wheel turned again "
    "for the first time in years, and on the first dry Sunday half the town walked up the hill "
    "to watch it, the children counting the turns aloud until they lost the number.",
};

// The three columns of the page, each broken into lines 300 px wide in 16 px DejaVu Serif.
std::vector<test::PageColumn> proseColumns()
{
    const QString serif = QStringLiteral("DejaVu Serif");
    std::vector<test::PageColumn> columns;
    for (const char *text : kProse)
        columns.push_back(
            {test::wrapped(QString::fromUtf8(text), test::screenFont(serif, 16), 300), serif});
    return columns;
}

// Three columns of running text, as a newspaper or a page of a document sets them (about
// 1,000 px wide): read column after column, each line as it is, no tab (they came back one
// row of the page to a line, the three columns' lines joined by tabs).
TEST(TesseractLayout, aPageInThreeColumnsIsReadColumnAfterColumn)
{
    const std::vector<test::PageColumn> columns = proseColumns();
    const QImage page = test::renderedColumns(columns, 16, 300, 32, 24);
    ASSERT_GE(page.width(), 960);
    const Recognition result = TesseractRecognizer().recognize(page, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    const QString text = allText(result);
    EXPECT_FALSE(text.contains(QLatin1Char('\t'))) << text.toStdString();
    QStringList shown;
    for (const test::PageColumn &column : columns)
        shown.append(column.lines);
    ASSERT_EQ(result.lines.size(), shown.size()) << text.toStdString();
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_LT(errorRate(result.lines[i].text, shown[i]), 0.1)
            << "line " << i << ": «" << result.lines[i].text.toStdString() << "» for «"
            << shown[i].toStdString() << "»";
}

// Two views side by side in two scripts: each view is read with the model of its own script,
// its lines in order, none joined to a line of the other view.
struct TwoViews {
    const char *name;
    test::PageColumn left;
    test::PageColumn right;
    // The most of a line's characters that may be misread.
    double tolerance;
};

class TwoScriptViews : public ::testing::TestWithParam<TwoViews> {};

TEST_P(TwoScriptViews, eachViewIsReadWithItsOwnModel)
{
    static TesseractRecognizer recognizer;
    const TwoViews &c = GetParam();
    const QImage image = test::renderedColumns({c.left, c.right}, 14, 300, 48, 24);
    const Recognition result = recognizer.recognize(image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    const QString text = allText(result);
    const QStringList shown = c.left.lines + c.right.lines;
    ASSERT_EQ(result.lines.size(), shown.size()) << text.toStdString();
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_LE(errorRate(result.lines[i].text, shown[i]), c.tolerance)
            << "line " << i << ": «" << result.lines[i].text.toStdString() << "» for «"
            << shown[i].toStdString() << "»\n"
            << text.toStdString();
}

const QStringList kKoreanMessages{
    QStringLiteral("파일을 저장하지 못했습니다"), QStringLiteral("다시 시도하려면 확인을 누르세요"),
    QStringLiteral("설정에서 폴더를 바꿀 수 있습니다"), QStringLiteral("최근 문서 목록 지우기")};

INSTANTIATE_TEST_SUITE_P(
    Rendered, TwoScriptViews,
    ::testing::Values(TwoViews{"KoreanBesideEnglish",
                               {kKoreanMessages, QStringLiteral("Noto Sans CJK KR")},
                               {{QStringLiteral("The file could not be saved"),
                                 QStringLiteral("Press OK to try again"),
                                 QStringLiteral("You can change the folder in settings"),
                                 QStringLiteral("Clear the list of recent documents")},
                                QStringLiteral("DejaVu Sans")},
                               0.15},
                      TwoViews{"JapaneseBesideKorean",
                               {{QStringLiteral("ファイルを保存できませんでした"),
                                 QStringLiteral("もう一度お試しください"),
                                 QStringLiteral("設定でフォルダーを変更できます"),
                                 QStringLiteral("最近使った文書を消去")},
                                QStringLiteral("Noto Sans CJK JP")},
                               {kKoreanMessages, QStringLiteral("Noto Sans CJK KR")},
                               0.15}),
    [](const auto &info) { return std::string(info.param.name); });

// A table of language codes in Korean or Japanese: the label first, then the headers and each
// row on a line of its own, a tab between two cells, the codes in Latin letters.
struct ScriptTable {
    const char *name;
    const char *family;
    QString label;
    QStringList headers;
    std::vector<QStringList> rows;
};

class TablesInEveryScript : public ::testing::TestWithParam<ScriptTable> {};

TEST_P(TablesInEveryScript, rowsComeBackWithTabsBetweenTheirCells)
{
    static TesseractRecognizer recognizer;
    const ScriptTable &table = GetParam();
    const QImage image = test::renderedTable(table.label, table.headers, table.rows,
                                             QString::fromLatin1(table.family));
    const Recognition result = recognizer.recognize(image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    const std::string text = allText(result).toStdString();
    ASSERT_EQ(result.lines.size(), qsizetype(table.rows.size()) + 2) << text;
    EXPECT_LE(errorRate(result.lines[0].text, table.label), 0.2) << text;
    EXPECT_EQ(result.lines[1].text.count(QLatin1Char('\t')), 2) << text;
    int whole = 0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const QStringList cells = result.lines[qsizetype(r) + 2].text.split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 3) << text;
        EXPECT_EQ(cells[0], table.rows[r][0]) << text;
        EXPECT_EQ(cells[1], table.rows[r][1]) << text;
        whole += cells == table.rows[r];
    }
    EXPECT_GE(whole * 2, int(table.rows.size())) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Rendered, TablesInEveryScript,
    ::testing::Values(
        ScriptTable{"Korean",
                    "Noto Sans CJK KR",
                    QStringLiteral("언어를 선택하세요:"),
                    {QStringLiteral("코드"), QStringLiteral("약어"), QStringLiteral("이름")},
                    {{"cym", "cy", "웨일스어"},
                     {"deu", "de", "독일어"},
                     {"fra", "fr", "프랑스어"},
                     {"jpn", "ja", "일본어"},
                     {"kor", "ko", "한국어"},
                     {"eng", "en", "영어"},
                     {"spa", "es", "스페인어"},
                     {"ita", "it", "이탈리아어"}}},
        ScriptTable{"Japanese",
                    "Noto Sans CJK JP",
                    QStringLiteral("言語を選んでください："),
                    {QStringLiteral("コード"), QStringLiteral("略号"), QStringLiteral("名前")},
                    {{"deu", "de", "ドイツ語"},
                     {"fra", "fr", "フランス語"},
                     {"kor", "ko", "韓国語"},
                     {"eng", "en", "英語"},
                     {"spa", "es", "スペイン語"},
                     {"ita", "it", "イタリア語"},
                     {"rus", "ru", "ロシア語"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A table without a label, headers or a frame: blank stripes run down the whole image between
// its columns, as between views side by side. The engine reads each row across them; the rows
// are a table's, not lines of views joined, and keep their codes.
TEST(TesseractLayout, aTableWhoseColumnsStandApartIsReadAsOneTable)
{
    const QList<QStringList> rows =
        test::rowsOf("cym|cy|웨일스어\ndan|da|덴마크어\ndeu|de|독일어\nell|el|그리스어\n"
                     "spa|es|스페인어\nest|et|에스토니아어\nfin|fi|핀란드어\nfra|fr|프랑스어\n"
                     "gle|ga|아일랜드어\nhun|hu|헝가리어\nita|it|이탈리아어\nlav|lv|라트비아어\n");
    const QImage image = test::renderedRows(rows, QStringLiteral("Noto Sans CJK KR"), 14);
    const Recognition result = TesseractRecognizer().recognize(image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    const std::string text = allText(result).toStdString();
    ASSERT_EQ(result.lines.size(), rows.size()) << text;
    int whole = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList cells = result.lines[r].text.split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 3) << text;
        EXPECT_EQ(cells[0], rows[r][0]) << text;
        EXPECT_EQ(cells[1], rows[r][1]) << text;
        whole += cells == rows[r];
    }
    EXPECT_GE(whole * 2, int(rows.size())) << text;
}

// A block of code in a monospace font: the space after a comma is as wide as a gap between
// two cells of a table, but no line above or below lines up with it: no tab.
TEST(TesseractLayout, aGapInALineOfCodeIsNoCellBoundary)
{
    const QStringList code{QStringLiteral("fn main() {"),
                           QStringLiteral("    let point = Point::new();"),
                           QStringLiteral("    point.move(10, 20);"),
                           QStringLiteral("    point.rotate(90.0);"),
                           QStringLiteral("    point.move(30, 40);"),
                           QStringLiteral("    draw(point, 3);"),
                           QStringLiteral("}")};
    const QImage image =
        test::renderedColumns({{code, QStringLiteral("DejaVu Sans Mono")}}, 14, 400, 0, 20);
    const Recognition result = TesseractRecognizer().recognize(image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    const QString text = allText(result);
    EXPECT_FALSE(text.contains(QLatin1Char('\t'))) << text.toStdString();
    EXPECT_EQ(result.lines.size(), code.size()) << text.toStdString();
}

// A grey image of white with dark blocks of ink at the given rectangles.
QImage inkAt(const QList<QRect> &blocks, QSize size = QSize(400, 100))
{
    QImage grey(size, QImage::Format_Grayscale8);
    grey.fill(255);
    QPainter painter(&grey);
    for (const QRect &block : blocks)
        painter.fillRect(block, Qt::black);
    return grey;
}

// Views are the parts of the image that blank stripes of the gutter's width and more, down the
// whole image, set apart.
TEST(TesseractViews, blankStripesDownTheWholeImageSetViewsApart)
{
    struct Case {
        const char *what;
        QList<QRect> ink;
        int gutter;
        QList<std::pair<int, int>> views;
    };
    const QRect left(10, 10, 100, 80);
    const QRect right(150, 10, 100, 80);
    const Case cases[] = {
        {"two views 40 px apart", {left, right}, 30, {{10, 109}, {150, 249}}},
        {"a gutter narrower than asked for", {left, right}, 41, {{10, 249}}},
        {"a title bar across both", {left, right, QRect(0, 0, 400, 6)}, 30, {{0, 399}}},
        {"three columns",
         {QRect(10, 10, 50, 80), QRect(90, 10, 50, 80), QRect(170, 10, 50, 80)},
         20,
         {{10, 59}, {90, 139}, {170, 219}}},
        {"no ink", {}, 20, {}},
    };
    for (const Case &c : cases) {
        QList<std::pair<int, int>> found;
        for (const tess::View &view : tess::viewsOf(inkAt(c.ink), 255, c.gutter))
            found.append({view.left, view.right});
        EXPECT_EQ(found, c.views) << c.what;
    }

    // Each line in its view (boxes in the image's pixels, half those of the grey image here);
    // a line the engine joined across the gutter is in none.
    const QList<tess::View> views{{10, 109}, {150, 249}};
    const QList<RecognizedLine> lines{
        {QStringLiteral("left"), QRectF(5, 5, 50, 8), 0.9, false, {}},
        {QStringLiteral("right"), QRectF(76, 5, 48, 8), 0.9, false, {}},
        {QStringLiteral("both"), QRectF(5, 20, 115, 8), 0.9, false, {}},
    };
    EXPECT_EQ(tess::viewOfEachLine(lines, views, 2), (std::vector<qsizetype>{0, 1, -1}));
}

// A view is read again by every group where the group that read the image was unsure of it:
// another script read in the group's own characters.
TEST(TesseractViews, aViewReadWithoutConfidenceIsDoubtful)
{
    const auto read = [](const char *text, double confidence) {
        RecognizedLine line;
        line.text = QString::fromUtf8(text);
        line.confidence = confidence;
        double x = 0;
        for (const QChar c : line.text) {
            if (c != QLatin1Char(' '))
                line.glyphs.append({QString(c), x, x + 10, confidence, false});
            x += 12;
        }
        return QList<RecognizedLine>{line};
    };
    struct Case {
        const char *what;
        const char *set;
        QList<RecognizedLine> lines;
        bool doubtful;
    };
    const Case cases[] = {
        {"Hangul read by the Latin model", "eng", read("%s7t NS doll lt SES", 0.45), true},
        {"Hangul read by the Japanese model", "jpn", read("本当言寺きき呆癌", 0.55), true},
        {"English read by the Latin model", "eng", read("Press OK to try again", 0.93), false},
        {"Korean read by the Korean model", "kor", read("다시 시도하려면", 0.9), false},
        // Its Latin is read again with the Latin model anyway.
        {"English read by the Korean model", "kor", read("Press OK to try again", 0.5), false},
        {"nothing read", "eng", {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tess::doubtfulView(QString::fromLatin1(c.set), c.lines), c.doubtful) << c.what;
}

// A view is cut out for its own reading without the strokes down beside its lines (the frame of
// a view, the bar between two windows), of which the engine reads marks before the lines, nor
// the faint shade of a frame; its text keeps every pixel, the soft edges of its strokes too.
TEST(TesseractViews, aViewIsCutOutWithoutTheFramesBesideIt)
{
    QImage grey = inkAt({QRect(20, 0, 3, 100), QRect(40, 10, 60, 12), QRect(40, 40, 50, 12)},
                        QSize(200, 100));
    for (int y = 0; y < 100; ++y) {
        for (int x = 30; x < 35; ++x)
            grey.scanLine(y)[x] = 235; // a frame's shade
    }
    grey.scanLine(9)[50] = 220; // the soft edge of a stroke
    const QImage view = tess::viewImage(grey, 255, tess::View{20, 110}, 5, 30);
    ASSERT_EQ(view.size(), QSize(101, 100));
    const auto at = [&](int x, int y) { return int(view.constScanLine(y)[x - 15]); };
    for (int y = 0; y < 100; y += 7) {
        EXPECT_EQ(at(21, y), 255) << "the bar, row " << y;
        EXPECT_EQ(at(32, y), 255) << "the shade, row " << y;
    }
    EXPECT_EQ(at(40, 10), 0);
    EXPECT_EQ(at(99, 21), 0);
    EXPECT_EQ(at(60, 45), 0);
    EXPECT_EQ(at(50, 9), 220);
}

// Views of different scripts side by side each get the group of their own script, as the lines
// of the sample in each view alone tell: the Korean model, sure of the Korean view, reads the
// English one without confidence, so that over the whole sample it is sure of nothing. Where a
// view's lines tell no sure group, or all views the same one, one group reads the image.
TEST(TesseractViews, eachViewGetsTheGroupItsOwnLinesOfTheSampleChoose)
{
    // Four lines of the sample one under the other; a reading gives each a text and a confidence.
    QList<QRect> places;
    for (int k = 0; k < 4; ++k)
        places.append(QRect(8, 8 + 30 * k, 300, 20));
    const auto reading = [&](std::initializer_list<std::pair<const char *, double>> lines) {
        tess::Pass pass;
        pass.ok = true;
        int k = 0;
        for (const auto &[text, confidence] : lines) {
            RecognizedLine line{QString::fromUtf8(text),
                                QRectF(places[k]).adjusted(2, 1, -40, -1),
                                confidence,
                                false,
                                {}};
            double x = line.box.left();
            for (const QChar c : line.text) {
                if (c != QLatin1Char(' '))
                    line.glyphs.append({QString(c), x, x + 10, confidence, false});
                x += 12;
            }
            pass.lines.append(line);
            ++k;
        }
        return pass;
    };
    const QStringList sets{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                           QStringLiteral("eng"), QStringLiteral("jpn"), QStringLiteral("kor")};
    // Korean in the left view (lines 0 and 2), English in the right one (1 and 3).
    const std::vector<tess::Pass> koreanAndEnglish{
        reading({{"十皇别子四借", 0.4},
                 {"Thefile could not be saved", 0.9},
                 {"如9允舍", 0.38},
                 {"Press OK to try again", 0.9}}),
        reading({{"畢和選單特", 0.41},
                 {"The file could not be saved", 0.9},
                 {"言丸合中", 0.35},
                 {"Press OK to tryagain", 0.88}}),
        reading({{"YEAS AA] BoMSuct", 0.3},
                 {"The file could not be saved", 0.95},
                 {"CHA] ALESPAIAL.", 0.28},
                 {"Press OK to try again", 0.96}}),
        reading({{"時居ヨ避妊", 0.4},
                 {"The file could not be saved", 0.86},
                 {"災01列合", 0.35},
                 {"Press OK to try again", 0.85}}),
        reading({{"파일을 저장하지 못했습니다", 0.93},
                 {"뽀체 로2 까쫓", 0.35},
                 {"최근 문서 목록 지우기", 0.94},
                 {"쥬르 이까체", 0.3}}),
    };
    std::vector<tess::Pass> unsureKorean = koreanAndEnglish;
    unsureKorean[4] = reading({{"파일을 저장하지 못했습니다", 0.6},
                               {"뽀체 로2 까쫓", 0.35},
                               {"최근 문서 목록 지우기", 0.62},
                               {"쥬르 이까체", 0.3}});
    std::vector<tess::Pass> english;
    for (qsizetype i = 0; i < sets.size(); ++i)
        english.push_back(reading({{"The file could not be saved", 0.95},
                                   {"Press OK to try again", 0.95},
                                   {"You can change the folder", 0.95},
                                   {"Clear the list of documents", 0.95}}));
    struct Case {
        const char *what;
        std::vector<tess::Pass> passes;
        std::vector<qsizetype> viewOfLine;
        std::vector<qsizetype> groups;
    };
    const Case cases[] = {
        {"Korean beside English", koreanAndEnglish, {0, 1, 0, 1}, {4, 2}},
        {"a line over the gutter counts for no view", koreanAndEnglish, {0, 1, -1, 1}, {4, 2}},
        {"English beside English", english, {0, 1, 0, 1}, {}},
        {"the Korean model unsure of its view", unsureKorean, {0, 1, 0, 1}, {}},
        {"no line of the sample in the right view", koreanAndEnglish, {0, 0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        const auto byView = tess::passesByView(c.passes, places, c.viewOfLine, 2);
        EXPECT_EQ(tess::groupsOfViews(sets, byView), c.groups) << c.what;
    }
    // Over the whole sample the Korean model is sure of nothing.
    tess::Pass whole = koreanAndEnglish[4];
    whole.confidence = 63;
    EXPECT_FALSE(tess::sureOf(sets[4], whole));
}

// A reading of a sample by one group: its lines apart by "|", every character counted as read
// with confidence.
tess::Pass sampleReading(const char *lines, int confidence)
{
    tess::Pass pass;
    pass.ok = true;
    pass.confidence = confidence;
    for (const QString &text : QString::fromUtf8(lines).split(QLatin1Char('|'))) {
        pass.lines.append({text, QRectF(), confidence / 100.0, false, {}});
        pass.confidentCharacters += int(text.size());
    }
    return pass;
}

// The sample of a Japanese table (its codes and names) read by every group: the Chinese models
// read the kana of the names as Han characters, unsure of them, the Latin one its codes surely;
// the Japanese model, sure of them in kana, reads the table (the Chinese one read it, every
// name in Han characters). A sure Latin reading still stays behind a Chinese one of mixed text.
TEST(TesseractScriptChoice, aSureJapaneseReadingWinsOverAnUnsureChineseOne)
{
    const QStringList sets{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                           QStringLiteral("eng"), QStringLiteral("jpn"), QStringLiteral("kor")};
    struct Case {
        const char *what;
        std::vector<tess::Pass> passes;
        qsizetype chosen;
    };
    const Case cases[] = {
        {"a Japanese table",
         {sampleReading("3一|nld|pol|swe|tur|Ah才人A语", 60),
          sampleReading("一|nid|pol|swe|tur|人上才人A語", 56),
          sampleReading("a-k|nid|pol|swe|tur|ARTE", 73),
          sampleReading("コード|nld|pal|swe|tur|ベトナム語", 82),
          sampleReading("ㅁ|nld|pol|swe|tur|비트", 40)},
         3},
        {"Chinese with English words",
         {sampleReading("打开文件 Open file|保存副本 Save a copy", 75),
          sampleReading("打開文件 Open file|保存副本 Save a copy", 70),
          sampleReading("FIFFX{4 Open file|RFE Save a copy", 85),
          sampleReading("打開文件 Open file|保存副本 Save a copy", 60),
          sampleReading("Open file|Save a copy", 50)},
         0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tess::chooseGroup(sets, c.passes), c.chosen) << c.what;
        // The readings up to the Latin one do not settle the choice while a later group may
        // still win it.
        const std::vector<tess::Pass> first(c.passes.begin(), c.passes.begin() + 3);
        EXPECT_FALSE(tess::settledBy(sets, first)) << c.what;
    }
}

// The page layout does not depend on the model: every group's engine finds the same blocks and
// lines in a table and in two views of two scripts. So on a first reading the first engine made
// finds it, and a warm engine of any group finds it without one of another group being made.
TEST(TesseractLayout, everyModelFindsTheSameLayout)
{
    const QString dataPath = TesseractRecognizer().dataPath();
    tess::EnginePool pool(dataPath, std::chrono::seconds(60));
    const QImage images[] = {
        test::renderedRows(test::rowsOf("代码|数字|名称\nAT|040|奥地利\nBE|056|比利时\n"
                                        "BG|100|保加利亚\nHR|191|克罗地亚\nCZ|203|捷克\n"),
                           QStringLiteral("Noto Sans CJK SC"), 14),
        test::renderedColumns({{kKoreanMessages, QStringLiteral("Noto Sans CJK KR")},
                               {{QStringLiteral("The file could not be saved"),
                                 QStringLiteral("Press OK to try again"),
                                 QStringLiteral("You can change the folder in settings"),
                                 QStringLiteral("Clear the list of recent documents")},
                                QStringLiteral("DejaVu Sans")}},
                              14, 300, 48, 24),
    };
    for (const QImage &image : images) {
        const QImage grey =
            tess::prepare(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)).grey;
        const tess::PageLayout english = pool.layout({QStringLiteral("eng")}, grey);
        ASSERT_TRUE(english.ok);
        ASSERT_FALSE(english.lines.isEmpty());
        for (const char *set : {"kor", "jpn", "chi_sim", "chi_tra"}) {
            const tess::PageLayout found = pool.layout({QString::fromLatin1(set)}, grey);
            ASSERT_TRUE(found.ok) << set;
            EXPECT_EQ(found.lines, english.lines) << set;
            EXPECT_EQ(found.lineBlocks, english.lineBlocks) << set;
            ASSERT_EQ(found.blocks.size(), english.blocks.size()) << set;
            for (qsizetype b = 0; b < found.blocks.size(); ++b) {
                EXPECT_EQ(found.blocks[b].box, english.blocks[b].box) << set;
                EXPECT_EQ(found.blocks[b].lines, english.blocks[b].lines) << set;
            }
        }
    }

    tess::EnginePool fresh(dataPath, std::chrono::seconds(60));
    fresh.makeAhead(QStringLiteral("kor"));
    const QImage grey =
        tess::prepare(images[1].convertToFormat(QImage::Format_ARGB32_Premultiplied)).grey;
    EXPECT_TRUE(fresh.layout({QStringLiteral("eng"), QStringLiteral("kor")}, grey).ok);
    EXPECT_EQ(fresh.warmEngines(QStringLiteral("eng")), 0);
    EXPECT_EQ(fresh.warmEngines(QStringLiteral("kor")), 1);
}

// Engines asked for in the background are made side by side, as many as wanted, without the
// caller waiting: a table's reading asks for two engines of a set it will likely need once
// its left-out cells are read, and reads those cells on both. Asking again while they come
// makes no more.
TEST(TesseractEngines, asManyEnginesAsWantedAreMadeInTheBackground)
{
    tess::EnginePool pool(TesseractRecognizer().dataPath(), std::chrono::seconds(60));
    const QString set = QStringLiteral("kor");
    for (int i = 0; i < 3; ++i)
        pool.makeAheadInBackground(set, 2);
    ASSERT_TRUE(test::waitUntil([&] { return pool.warmEngines(set) == 2; }, 30000));
    pool.makeAheadInBackground(set);
    pool.makeAhead(set, 2);
    EXPECT_EQ(pool.warmEngines(set), 2);
    EXPECT_EQ(pool.idleEngines(), 2);
}

// Engines asked for in turn are made one after another, each set only up to the number wanted:
// once a table's group is known, the second engines of its sets are asked for so, some of
// them already made or coming.
TEST(TesseractEngines, enginesAskedForInTurnAreMadeUpToTheNumberWanted)
{
    tess::EnginePool pool(TesseractRecognizer().dataPath(), std::chrono::seconds(60));
    const QString korean = QStringLiteral("kor");
    const QString english = QStringLiteral("eng");
    const QString japanese = QStringLiteral("jpn");
    pool.makeAhead(korean);
    pool.makeInTurnInBackground(
        {{english, 1}, {korean, 1}, {english, 1}, {korean, 2}, {japanese, 1}});
    // The last turn is made once those before it are.
    ASSERT_TRUE(test::waitUntil([&] { return pool.warmEngines(japanese) == 1; }, 30000));
    EXPECT_EQ(pool.warmEngines(english), 1);
    EXPECT_EQ(pool.warmEngines(korean), 2);
}

} // namespace
} // namespace vistrel
