#include "platform/TesseractTable.h"
#include "platform/TesseractRecognizer.h"
#include "platform/TesseractScripts.h"

#include "support/RenderedPage.h"
#include "support/RenderedRows.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace vistrel {
namespace {

const QStringList kWindowLanguages{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
                                   QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                                   QStringLiteral("ko-KR")};

QStringList traditionalFirst()
{
    QStringList languages = kWindowLanguages;
    languages.move(1, 0);
    return languages;
}

QString allText(const QList<RecognizedLine> &lines)
{
    QStringList texts;
    for (const RecognizedLine &line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}

// One model's reading of the rows of a table: each row one line, its characters 14 px wide,
// the engine as sure of codes and digits as `codes`, of the Han characters both scripts write
// alike as `shared`, and of those written differently in the two scripts as `forms`.
struct Sureness {
    double codes;
    double shared;
    double forms;
};

tess::Pass reading(const std::vector<const char *> &rows, int wordConfidence, Sureness sure)
{
    tess::Pass pass;
    pass.ok = true;
    pass.confidence = wordConfidence;
    double y = 0;
    for (const char *row : rows) {
        RecognizedLine line;
        line.text = QString::fromUtf8(row);
        double x = 0;
        for (const char32_t c : line.text.toUcs4()) {
            const QString character = QString::fromUcs4(&c, 1);
            if (c != U' ') {
                const double confidence = !tess::isHan(character)                   ? sure.codes
                                          : tess::otherHanForm(character).isEmpty() ? sure.shared
                                                                                    : sure.forms;
                line.glyphs.append(RecognizedGlyph{character, x, x + 14, confidence, false});
                if (tess::isHan(character))
                    pass.doubt += 1 - confidence;
            }
            x += 14;
        }
        line.box = QRectF(0, y, x, 14);
        line.confidence = 0.9;
        pass.lines.append(line);
        y += 28;
    }
    return pass;
}

const std::vector<const char *> kSimplifiedRows{
    "请选择国家和地区：",    "代码 数字 名称",  "BG 100 保加利亚", "BS 044 巴哈马",
    "BO 068 玻利维亚共和国", "BY 112 白俄罗斯", "BR 076 巴西",     "BT 064 不丹"};
const std::vector<const char *> kTraditionalRows{
    "請選擇國家和地區：",    "代碼 數字 名稱",  "BG 100 保加利亞", "BS 044 巴哈馬",
    "BO 068 玻利維亞共和國", "BY 112 白俄羅斯", "BR 076 巴西",     "BT 064 不丹"};
// Rows whose Han characters both scripts write alike.
const std::vector<const char *> kSharedRows{"BR 076 巴西", "BT 064 不丹", "BH 048 巴林",
                                            "BB 052 巴巴多斯", "BZ 084 伯利兹"};

// The script of a table's Han text decides, whatever the codes and digits beside it: a table of
// country codes, numbers and names in Simplified Chinese read as Traditional on a Simplified
// desktop when the Traditional model was surer of its codes and digits (its mean word
// confidence three points and more above).
TEST(TesseractScriptChoice, onlyTheCharactersTheScriptsWriteDifferentlyDecide)
{
    EXPECT_EQ(tess::otherHanForm(QStringLiteral("国")), QStringLiteral("國"));
    EXPECT_EQ(tess::otherHanForm(QStringLiteral("亞")), QStringLiteral("亚"));
    EXPECT_TRUE(tess::otherHanForm(QStringLiteral("巴")).isEmpty());
    EXPECT_TRUE(tess::otherHanForm(QStringLiteral("B")).isEmpty());
    EXPECT_TRUE(tess::otherHanForm(QStringLiteral("7")).isEmpty());

    const QStringList simplifiedDesktop{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                                        QStringLiteral("eng")};
    const QStringList traditionalDesktop{QStringLiteral("chi_tra"), QStringLiteral("chi_sim"),
                                         QStringLiteral("eng")};
    struct Case {
        const char *what;
        tess::Pass simplified;
        tess::Pass traditional;
        bool traditionalWins; // whichever desktop
        bool eachKeepsItsOwn; // or: each desktop keeps its own script
    };
    const Case cases[] = {
        {"Simplified table, the Traditional model surer of codes and digits",
         reading(kSimplifiedRows, 86, {0.80, 0.98, 0.98}),
         reading(kTraditionalRows, 93, {0.99, 0.98, 0.95}), false, false},
        {"Simplified table, a few forms read as surely by both",
         reading(kSimplifiedRows, 88, {0.85, 0.97, 0.975}),
         reading(kTraditionalRows, 92, {0.99, 0.97, 0.97}), false, true},
        {"Traditional table, the Simplified model surer of codes and digits",
         reading(kSimplifiedRows, 95, {0.99, 0.97, 0.93}),
         reading(kTraditionalRows, 87, {0.82, 0.97, 0.98}), true, false},
        {"Simplified table of few forms, the Traditional model doubting its Han characters",
         reading(kSimplifiedRows, 84, {0.80, 0.97, 0.97}),
         reading(kTraditionalRows, 88, {0.99, 0.85, 0.97}), false, false},
        {"only characters both scripts share, beside codes and digits",
         reading(kSharedRows, 80, {0.70, 0.98, 0.98}), reading(kSharedRows, 95, {0.99, 0.98, 0.98}),
         false, true},
        {"no Han character at all", reading({"BG 100", "BS 044", "BO 068"}, 70, {0.7, 0, 0}),
         reading({"BG 100", "BS 044", "BO 068"}, 96, {0.99, 0, 0}), false, true},
    };
    for (const Case &c : cases) {
        const qsizetype onSimplified =
            tess::chooseGroup(simplifiedDesktop, {c.simplified, c.traditional});
        const qsizetype onTraditional =
            tess::chooseGroup(traditionalDesktop, {c.traditional, c.simplified});
        if (c.eachKeepsItsOwn) {
            EXPECT_EQ(onSimplified, 0) << c.what;
            EXPECT_EQ(onTraditional, 0) << c.what;
        } else {
            EXPECT_EQ(onSimplified, c.traditionalWins ? 1 : 0) << c.what;
            EXPECT_EQ(onTraditional, c.traditionalWins ? 0 : 1) << c.what;
        }
    }

    // The forms are counted place by place: a model surer of one form only does not win; one
    // that is the surer one more often than the other does, whichever script comes first.
    const auto surerAt = [](tess::Pass pass, int from, int places) {
        int form = 0;
        for (RecognizedLine &line : pass.lines) {
            for (RecognizedGlyph &glyph : line.glyphs) {
                if (!tess::otherHanForm(glyph.text).isEmpty() && form++ >= from && places > 0) {
                    glyph.confidence = 0.99;
                    --places;
                }
            }
        }
        return pass;
    };
    const tess::Pass even = reading(kSimplifiedRows, 90, {0.9, 0.97, 0.97});
    const tess::Pass otherEven = reading(kTraditionalRows, 90, {0.9, 0.97, 0.97});
    EXPECT_EQ(tess::chooseGroup(simplifiedDesktop, {even, otherEven}), 0);
    EXPECT_EQ(tess::chooseGroup(simplifiedDesktop, {even, surerAt(otherEven, 0, 1)}), 0);
    EXPECT_EQ(tess::chooseGroup(simplifiedDesktop, {even, surerAt(otherEven, 0, 2)}), 1);
    EXPECT_EQ(tess::chooseGroup(simplifiedDesktop, {surerAt(even, 0, 3), surerAt(otherEven, 3, 5)}),
              1);
    EXPECT_EQ(tess::chooseGroup(simplifiedDesktop, {surerAt(even, 0, 3), surerAt(otherEven, 3, 6)}),
              1);
}

RecognizedLine line(const char *text, double left, double top, double width, double height = 14,
                    bool startsParagraph = false)
{
    return RecognizedLine{
        QString::fromUtf8(text), QRectF(left, top, width, height), 0.9, startsParagraph, {}};
}

// Lines of `texts` one under the other in a column at `left`, 28 px apart from `top`, each
// `width` wide.
QList<RecognizedLine> column(const std::vector<const char *> &texts, double left, double top,
                             double width)
{
    QList<RecognizedLine> lines;
    for (size_t i = 0; i < texts.size(); ++i)
        lines.append(line(texts[i], left, top + double(i) * 28, width, 14, i == 0));
    return lines;
}

// One line as the engine reads a row across its cells ("BG 100 保加利亚"): each cell's
// characters from its left edge on, 14 px apart, the line's text the cells apart by a space.
RecognizedLine acrossRow(const std::vector<std::pair<const char *, double>> &cells, double top)
{
    RecognizedLine line;
    line.confidence = 0.9;
    double right = 0;
    for (const auto &[text, left] : cells) {
        const QString cell = QString::fromUtf8(text);
        line.text += (line.text.isEmpty() ? QString() : QStringLiteral(" ")) + cell;
        double x = left;
        for (const QChar c : cell) {
            line.glyphs.append(RecognizedGlyph{QString(c), x, x + 12, 0.9, x == left});
            x += 14;
        }
        right = x;
    }
    line.box = QRectF(cells.front().second, top, right - cells.front().second, 14);
    return line;
}

// A line of code as the engine reads it in a monospace font of 9 px advance: each character's
// ink a pixel inside its cell, marks such as "," and "." narrow in the middle of theirs.
RecognizedLine monospace(const char *text, double top)
{
    RecognizedLine line;
    line.text = QString::fromUtf8(text);
    line.confidence = 0.9;
    bool wordStart = true;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        const QChar c = line.text[i];
        if (c == QLatin1Char(' ')) {
            wordStart = true;
            continue;
        }
        const double x = double(i) * 9;
        const bool narrow = c == QLatin1Char(',') || c == QLatin1Char('.');
        line.glyphs.append(RecognizedGlyph{QString(c), narrow ? x + 3 : x + 1,
                                           narrow ? x + 5 : x + 8, 0.9, wordStart});
        wordStart = false;
    }
    line.box = QRectF(line.glyphs.front().left, top,
                      line.glyphs.back().right - line.glyphs.front().left, 12);
    return line;
}

QStringList textsOf(const QList<RecognizedLine> &lines)
{
    QStringList texts;
    for (const RecognizedLine &line : lines)
        texts.append(line.text);
    return texts;
}

// A table's lines, as the page layout gives them column after column, come back row by row;
// columns of running text stay column by column.
TEST(TesseractTable, theCellsOfARowComeBackAsOneLine)
{
    struct Case {
        const char *what;
        QList<RecognizedLine> lines;
        QStringList expected; // empty: the lines stay as they are
    };
    const QList<RecognizedLine> label{line("请选择国家和地区：", 4, 0, 130)};
    const QList<RecognizedLine> codes = column({"代码", "BG", "BS", "BO"}, 4, 30, 20);
    const QList<RecognizedLine> numbers = column({"数字", "100", "044", "068"}, 64, 30, 26);
    const QList<RecognizedLine> names =
        column({"名称", "保加利亚", "巴哈马", "玻利维亚共和国"}, 124, 30, 98);
    const QList<RecognizedLine> buttons{line("取消", 300, 150, 28), line("确定", 360, 150, 28)};
    const QStringList rows{QStringLiteral("请选择国家和地区："), QStringLiteral("代码\t数字\t名称"),
                           QStringLiteral("BG\t100\t保加利亚"), QStringLiteral("BS\t044\t巴哈马"),
                           QStringLiteral("BO\t068\t玻利维亚共和国")};
    // Two views side by side: long lines level with each other.
    const QList<RecognizedLine> leftView =
        column({"在本地容器中获取一个假 TTY", "在本地主机中获取一个假 TTY",
                "允许应用程序延迟系统关机", "允许应用程序延迟系统睡眠"},
               0, 0, 240);
    const QList<RecognizedLine> rightView = column(
        {"允许应用程序延迟系统关机需要认证。", "允许应用程序延迟系统睡眠需要认证。",
         "允许应用程序阻止系统自动挂起需要认证。", "允许应用程序阻止系统响应挂起键需要认证。"},
        300, 0, 290);
    // Two columns of short messages, as a list set in two columns.
    const QList<RecognizedLine> messagesLeft =
        column({"Resource Path", "Increases the volume", "Spreadsheet", "Light Gray 4"}, 0, 0, 150);
    const QList<RecognizedLine> messagesRight =
        column({"Color Wheel", "Wide Format", "Isolated Forms", "Billing Info"}, 224, 0, 110);
    // Three columns of running text, as a page sets them: the lines of one row level with each
    // other, every line about as wide as its column.
    const QList<RecognizedLine> prose =
        column({"The harbour was quiet before the", "boats came back in the evening,",
                "and the men who mended nets", "along the wall spoke little."},
               0, 0, 290) +
        column({"In the spring the council had", "voted to widen the road that",
                "climbs from the square to the", "old mill, a plan that had waited"},
               330, 0, 285) +
        column({"When the autumn storms arrived", "the new road held, though the",
                "river rose higher than anyone", "had seen it and the fields"},
               660, 0, 292);
    // A block of code, some of its lines with a space as wide as a cell's gap (after a comma in
    // a monospace font) at the same place.
    QList<RecognizedLine> code;
    for (const char *text : {"ctx.move(10, 20);", "ctx.rotate(90.0);", "ctx.move(30, 40);",
                             "ctx.rotate(45.0);", "ctx.move(50, 60);"})
        code.append(monospace(text, double(code.size()) * 18));
    // A table of language codes and names read across its rows, a label above it.
    const QList<RecognizedLine> languages{
        line("언어를 선택하세요:", 4, 0, 120),
        acrossRow({{"cym", 4}, {"cy", 64}, {"웨일스어", 124}}, 30),
        acrossRow({{"deu", 4}, {"de", 64}, {"독일어", 124}}, 58),
        acrossRow({{"fra", 4}, {"fr", 64}, {"프랑스어", 124}}, 86)};
    const Case cases[] = {
        {"three columns of running text", prose, {}},
        {"a block of code", code, {}},
        {"a Korean table read across its rows",
         languages,
         {QStringLiteral("언어를 선택하세요:"), QStringLiteral("cym\tcy\t웨일스어"),
          QStringLiteral("deu\tde\t독일어"), QStringLiteral("fra\tfr\t프랑스어")}},
        {"three columns, a label above, buttons below", label + codes + numbers + names + buttons,
         rows + QStringList{QStringLiteral("取消"), QStringLiteral("确定")}},
        {"columns in another order", label + names + numbers + codes, rows},
        {"an empty cell",
         column({"BQ", "BF", "BD"}, 4, 30, 20) + column({"535", "050"}, 64, 30, 26) +
             column({"博奈尔", "布基纳法索", "孟加拉"}, 124, 30, 90),
         {QStringLiteral("BQ\t535\t博奈尔"), QStringLiteral("BF\t050\t布基纳法索"),
          QStringLiteral("BD\t\t孟加拉")}},
        {"two columns, one of numbers",
         column({"上传", "下载", "总计"}, 0, 0, 28) + column({"1024", "2048", "3072"}, 90, 0, 30),
         {QStringLiteral("上传\t1024"), QStringLiteral("下载\t2048"),
          QStringLiteral("总计\t3072")}},
        {"two views side by side", leftView + rightView, {}},
        {"two columns of short messages", messagesLeft + messagesRight, {}},
        {"two rows only",
         column({"BG", "BS"}, 4, 30, 20) + column({"100", "044"}, 64, 30, 26) +
             column({"保加利亚", "巴哈马"}, 124, 30, 60),
         {}},
        // Rows the engine read across their cells, a quote mark read into a gap.
        {"rows read as lines",
         label +
             QList<RecognizedLine>{
                 acrossRow({{"代码", 4}, {"”", 47}, {"数字", 84}, {"名称", 144}}, 30),
                 acrossRow({{"BG", 4}, {"100", 84}, {"保加利亚", 144}}, 58),
                 acrossRow({{"BS", 4}, {"044", 84}, {"巴哈马", 144}}, 86),
                 acrossRow({{"BO", 4}, {"068", 84}, {"玻利维亚共和国", 144}}, 114)},
         rows},
        // Pieces of lines a word's space apart are words of one line, not cells.
        {"lines in pieces",
         column({"打开", "保存", "关闭"}, 0, 0, 28) + column({"文件", "副本", "窗口"}, 34, 0, 28) +
             column({"A", "B", "C"}, 68, 0, 10),
         {}},
    };
    for (const Case &c : cases) {
        QList<RecognizedLine> lines = c.lines;
        tess::joinTableRows(lines);
        const QStringList expected = c.expected.isEmpty() ? textsOf(c.lines) : c.expected;
        EXPECT_EQ(textsOf(lines), expected) << c.what;
    }

    // A row keeps the boxes of its cells together, and the first row of the table still
    // starts its paragraph.
    QList<RecognizedLine> lines = label + codes + numbers + names;
    tess::joinTableRows(lines);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1].box, QRectF(4, 30, 218, 14));
    EXPECT_TRUE(lines[1].startsParagraph);
    EXPECT_FALSE(lines[2].startsParagraph);
}

// A row of a Korean table as the Korean model reads it across its cells at `lefts`: Latin
// letters 7 px wide a pixel apart, Hangul syllables 11 px wide 2 px apart within a word and
// 6 px apart where the text has a space; "^" marks a syllable that the engine took for a word
// of its own though no space stands before it.
RecognizedLine koreanRow(const QStringList &cells, const std::vector<double> &lefts, double top)
{
    RecognizedLine line;
    line.confidence = 0.9;
    for (qsizetype c = 0; c < cells.size(); ++c) {
        double x = lefts[size_t(c)];
        bool startsWord = true;
        for (const char32_t character : cells[c].toUcs4()) {
            if (character == U' ' || character == U'^') {
                x += character == U' ' ? 6 : 2;
                startsWord = true;
                continue;
            }
            const bool hangul = character >= 0xAC00 && character <= 0xD7AF;
            if (!line.glyphs.isEmpty() && !startsWord)
                x += hangul ? 2 : 1;
            const double width = hangul ? 11 : 7;
            line.glyphs.append(
                RecognizedGlyph{QString::fromUcs4(&character, 1), x, x + width, 0.95, startsWord});
            x += width;
            startsWord = false;
        }
        line.text += (line.text.isEmpty() ? QString() : QStringLiteral("   ")) +
                     QString(cells[c]).remove(QLatin1Char('^'));
    }
    line.box = QRectF(lefts.front(), top, line.glyphs.back().right - lefts.front(), 16);
    return line;
}

// The cells of a Korean row read across it keep the spaces between the words of a name and
// only those: the Korean model took each syllable of "웨일스어" for a word ("웨 일 스 어").
TEST(TesseractTable, aKoreanCellKeepsTheSpacesItsGapsShow)
{
    struct Case {
        const char *what;
        const char *name;     // as the engine reads it
        const char *expected; // the name's cell
    };
    const Case cases[] = {
        {"every syllable a word", "웨^일^스^어", "웨일스어"},
        {"one word", "덴마크어", "덴마크어"},
        {"two words", "스코틀랜드 게일어", "스코틀랜드 게일어"},
        {"two words, every syllable a word", "스^코^틀^랜^드 게^일^어", "스코틀랜드 게일어"},
        {"words of one syllable", "새 창 열기", "새 창 열기"},
        {"a Latin word beside Hangul", "Wi-Fi 설^정", "Wi-Fi 설정"},
    };
    const std::vector<double> lefts{4, 64, 124};
    for (const Case &c : cases) {
        QList<RecognizedLine> lines{
            koreanRow({QStringLiteral("gla"), QStringLiteral("gd"), QString::fromUtf8(c.name)},
                      lefts, 0),
            koreanRow({QStringLiteral("deu"), QStringLiteral("de"), QStringLiteral("독일어")},
                      lefts, 28),
            koreanRow({QStringLiteral("fra"), QStringLiteral("fr"), QStringLiteral("프랑스어")},
                      lefts, 56)};
        tess::joinTableRows(lines);
        ASSERT_EQ(lines.size(), 3) << c.what;
        EXPECT_EQ(lines[0].text, QStringLiteral("gla\tgd\t") + QString::fromUtf8(c.expected))
            << c.what;
        EXPECT_EQ(lines[1].text, QStringLiteral("deu\tde\t독일어")) << c.what;
    }
}

// A drawn Korean table of names of one word and of two: each name comes back with the spaces
// it shows, no more (characters the model misreads aside). The Korean model took each syllable
// of "웨일스어" and of "게일어" for a word.
TEST(TesseractRecognizer, aRenderedKoreanTableKeepsTheSpacesOfItsNames)
{
    const QList<QStringList> rows = test::rowsOf(
        "cym|cy|웨일스어\ndan|da|덴마크어\ndeu|de|독일어\nell|el|그리스어\n"
        "spa|es|스페인어\nest|et|에스토니아어\nfin|fi|핀란드어\nfra|fr|프랑스어\n"
        "gle|ga|아일랜드어\nhun|hu|헝가리어\nita|it|이탈리아어\ngla|gd|스코틀랜드 게일어\n");
    const QImage image = test::renderedRows(rows, QStringLiteral("Noto Sans CJK KR"), 14);
    const Recognition result = TesseractRecognizer().recognize(image, kWindowLanguages);
    ASSERT_TRUE(result.ok());
    QStringList texts;
    for (const RecognizedLine &line : result.lines)
        texts.append(line.text);
    const std::string text = texts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(result.lines.size(), rows.size()) << text;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QStringList cells = result.lines[r].text.split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 3) << text;
        QList<qsizetype> words;
        for (const QString &word : cells[2].split(QLatin1Char(' ')))
            words.append(word.size());
        QList<qsizetype> shown;
        for (const QString &word : rows[r][2].split(QLatin1Char(' ')))
            shown.append(word.size());
        EXPECT_EQ(words, shown) << text;
    }
}

struct RenderedTable {
    const char *what;
    const char *family;
    QStringList headers;
    QString label;
    std::vector<QStringList> rows;
    QStringList languages;
    QRegularExpression otherScript;
};

// A country table in the Simplified script on a Simplified desktop and in the Traditional one
// on a Traditional desktop: its rows come back as rows, in their order, each cell in its column,
// and in the table's own script (a Simplified table came back with 12 to 17 Traditional
// characters, every name, then every code). Drawn text is clean: both models are as sure of
// the forms they read, so the desktop's script stays.
TEST(TesseractRecognizer, aRenderedTableKeepsItsScriptAndItsRows)
{
    const std::vector<QStringList> simplifiedRows{
        {"BG", "100", "保加利亚"},       {"BS", "044", "巴哈马"},
        {"BO", "068", "玻利维亚共和国"}, {"BY", "112", "白俄罗斯"},
        {"BR", "076", "巴西"},           {"BE", "056", "比利时"},
        {"BT", "064", "不丹"},           {"BW", "072", "博茨瓦纳"},
        {"BN", "096", "文莱"},           {"BA", "070", "波斯尼亚和黑塞哥维那"},
        {"BH", "048", "巴林"},           {"BD", "050", "孟加拉"}};
    std::vector<QStringList> traditionalRows = simplifiedRows;
    for (QStringList &row : traditionalRows) {
        QString name;
        for (const QChar c : row[2]) {
            const QString other = tess::otherHanForm(QString(c));
            name += other.isEmpty() ? QString(c) : other;
        }
        row[2] = name;
    }
    const RenderedTable tables[] = {
        {"Simplified",
         "Noto Sans CJK SC",
         {"代码", "数字", "名称"},
         "请选择国家和地区：",
         simplifiedRows,
         kWindowLanguages,
         QRegularExpression(QStringLiteral("[國亞維羅時區碼數稱擇請萊納爾]"))},
        {"Traditional",
         "Noto Sans CJK TC",
         {"代碼", "數字", "名稱"},
         "請選擇國家和地區：",
         traditionalRows,
         traditionalFirst(),
         QRegularExpression(QStringLiteral("[国亚维罗时区码数称择请莱纳尔]"))},
    };
    TesseractRecognizer recognizer;
    for (const RenderedTable &table : tables) {
        const QImage image = test::renderedTable(table.label, table.headers, table.rows,
                                                 QString::fromLatin1(table.family));
        const Recognition result = recognizer.recognize(image, table.languages);
        ASSERT_TRUE(result.ok());
        const QString text = allText(result.lines);
        const std::string where = std::string(table.what) + ":\n" + text.toStdString();
        EXPECT_FALSE(text.contains(table.otherScript)) << where;
        // The label, the headers, then each row: its code, number and name on one line, a tab
        // between two cells (an empty field where a cell was not read).
        ASSERT_EQ(result.lines.size(), qsizetype(table.rows.size()) + 2) << where;
        const QStringList headers = result.lines[1].text.split(QLatin1Char('\t'));
        ASSERT_EQ(headers.size(), 3) << where;
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(headers[c].contains(table.headers[c])) << where;
        int whole = 0;
        for (size_t r = 0; r < table.rows.size(); ++r) {
            const QStringList cells = result.lines[qsizetype(r) + 2].text.split(QLatin1Char('\t'));
            ASSERT_EQ(cells.size(), 3) << where;
            EXPECT_EQ(cells[1], table.rows[r][1]) << where;
            whole += cells == table.rows[r];
        }
        // The engine misreads a code or a name here and there (the Traditional model more of
        // the Latin codes).
        EXPECT_GE(whole * 2, int(table.rows.size())) << where;
    }
}

} // namespace
} // namespace vistrel
