#include "platform/TesseractRecognizer.h"
#include "platform/TesseractScripts.h"

#include "support/RecognitionText.h"
#include "support/RenderedRows.h"

#include <QRect>

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace vistrel {
namespace {

using test::allText;
using test::kWindowLanguages;

// Which of the two Chinese scripts reads, from the evidence of both models' readings, seen from
// a Simplified desktop (Simplified first in the languages) and from a Traditional one: the text
// decides both ways, the desktop only where the text tells nothing.
TEST(TesseractScriptChoice, theTextDecidesTheChineseScriptFromEitherDesktop)
{
    enum class Script { simplified, traditional, desktops };
    struct Case {
        const char *name;
        // How often each model was the surer one where the two write a character in its two
        // forms, and how much each doubts its Han characters in all.
        int simplifiedSurer;
        int traditionalSurer;
        double simplifiedDoubt;
        double traditionalDoubt;
        Script expected;
    };
    const std::vector<Case> cases{
        {"Traditional table, the Simplified model sure of a few forms", 3, 5, 0.9, 0.5,
         Script::traditional},
        {"Simplified messages, the Traditional model sure of a few forms", 6, 4, 0.3, 0.6,
         Script::simplified},
        {"clearly Traditional", 1, 12, 1.5, 0.2, Script::traditional},
        {"clearly Simplified", 14, 0, 0.1, 2.0, Script::simplified},
        {"two forms against one", 1, 2, 0.5, 0.5, Script::traditional},
        {"one form alone says little", 0, 1, 0.5, 0.5, Script::desktops},
        {"few forms, the Simplified model doubts much less", 1, 1, 0.4, 1.8, Script::simplified},
        {"no forms, the Traditional model doubts much less", 0, 0, 0.7, 0.2, Script::traditional},
        {"no forms, about as much doubt", 0, 0, 0.3, 0.2, Script::desktops},
        {"as often surer, about as much doubt", 3, 3, 0.6, 0.5, Script::desktops},
    };
    // Pairs of characters the two scripts write apart, as each model read them at one place.
    const QString simplifiedForms = QStringLiteral("国书签网络连这时设误爱尔兰罗亚马");
    const QString traditionalForms = QStringLiteral("國書籤網絡連這時設誤愛爾蘭羅亞馬");
    // Both models' readings of a line: at the first `simplifiedSurer` places the Simplified
    // model is the surer of its form, at the next `traditionalSurer` the Traditional one.
    const auto readings = [&](const Case &c) {
        std::vector<tess::Pass> passes(2);
        const QString forms[] = {simplifiedForms, traditionalForms};
        for (size_t model = 0; model < 2; ++model) {
            tess::Pass &pass = passes[model];
            pass.ok = true;
            pass.confidence = 90;
            RecognizedLine line;
            line.box = QRectF(0, 0, 400, 20);
            line.confidence = 0.9;
            for (int i = 0; i < c.simplifiedSurer + c.traditionalSurer; ++i) {
                const bool surer = (i < c.simplifiedSurer) == (model == 0);
                line.text += forms[model][i];
                line.glyphs.append({QString(forms[model][i]), 20.0 * i, 20.0 * i + 16,
                                    surer ? 0.96 : 0.88, false});
            }
            // Characters both scripts write alike.
            line.text += QStringLiteral("文件");
            pass.lines = {line};
            pass.doubt = model == 0 ? c.simplifiedDoubt : c.traditionalDoubt;
        }
        return passes;
    };
    const QStringList simplifiedFirst{QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                                      QStringLiteral("eng")};
    const QStringList traditionalFirst{QStringLiteral("chi_tra"), QStringLiteral("chi_sim"),
                                       QStringLiteral("eng")};
    for (const Case &c : cases) {
        std::vector<tess::Pass> passes = readings(c);
        const QString onSimplified = simplifiedFirst[tess::chooseGroup(simplifiedFirst, passes)];
        std::swap(passes[0], passes[1]);
        const QString onTraditional = traditionalFirst[tess::chooseGroup(traditionalFirst, passes)];
        const QString simplified = QStringLiteral("chi_sim");
        const QString traditional = QStringLiteral("chi_tra");
        if (c.expected == Script::desktops) {
            EXPECT_EQ(onSimplified, simplified) << c.name;
            EXPECT_EQ(onTraditional, traditional) << c.name;
        } else {
            const QString expected = c.expected == Script::simplified ? simplified : traditional;
            EXPECT_EQ(onSimplified, expected) << c.name << ", Simplified desktop";
            EXPECT_EQ(onTraditional, expected) << c.name << ", Traditional desktop";
        }
    }
}

// Where one model read another character than the other at a place, one of them written apart
// by the two scripts, the surer model counts there: the model of the other script misreads the
// characters only the text's script writes so ("羅" as "猴"), and may read a character of its
// own for one both write alike ("文" as "广"). Forms and the characters both read alike count
// nothing here.
TEST(TesseractScriptChoice, misreadCharactersCountForTheSurerModel)
{
    const auto glyphs = [](const char *text, std::initializer_list<double> confidences) {
        QList<RecognizedGlyph> out;
        const QList<uint> characters = QString::fromUtf8(text).toUcs4();
        auto confidence = confidences.begin();
        for (qsizetype i = 0; i < characters.size(); ++i) {
            const char32_t c = characters[i];
            out.append({QString::fromUcs4(&c, 1), 20.0 * double(i), 20.0 * double(i) + 16,
                        confidence != confidences.end() ? *confidence++ : 0.99, false});
        }
        return out;
    };
    const struct {
        const char *name;
        QList<RecognizedGlyph> simplified;
        QList<RecognizedGlyph> traditional;
        int simplifiedSurer;
        int traditionalSurer;
    } cases[] = {
        {"a Traditional name the Simplified model misread", glyphs("克猴埃西亚", {0.99, 0.90}),
         glyphs("克羅埃西亞", {0.99, 0.97}), 0, 1},
        {"a shared character read as one of the Simplified script",
         glyphs("希伯来广", {0.99, 0.99, 0.99, 0.93}),
         glyphs("希伯來文", {0.99, 0.99, 0.99, 0.996}), 0, 1},
        {"a Simplified character the Traditional model misread", glyphs("书签列表", {0.98, 0.97}),
         glyphs("書從列表", {0.98, 0.80}), 1, 0},
        {"forms and shared characters alone", glyphs("无法打开", {}), glyphs("無法打開", {}), 0, 0},
        {"a misread of two characters both scripts write alike", glyphs("月份", {0.9}),
         glyphs("丹份", {0.99}), 0, 0},
    };
    for (const auto &c : cases) {
        const tess::HanForms judged = tess::unknownForms(c.simplified, c.traditional);
        EXPECT_EQ(judged.firstSurer, c.simplifiedSurer) << c.name;
        EXPECT_EQ(judged.otherSurer, c.traditionalSurer) << c.name;
    }
}

// The characters read in the other script's form than the one shown: each is read where the
// text shows its other form, and the text never shows it itself.
QString inTheOtherScript(const QString &read, const QString &shown)
{
    QString found;
    for (const char32_t c : read.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        const QString other = tess::otherHanForm(character);
        if (!other.isEmpty() && shown.contains(other) && !shown.contains(character))
            found += character;
    }
    return found;
}

// Tables and messages in either Chinese script, at the sizes interface text takes, read on a
// desktop of either script: the text comes back in its own script, never in the desktop's.
// (A Traditional table read on a Simplified desktop came back with Simplified names, Simplified
// messages read on a Traditional desktop with Traditional characters.)
TEST(TesseractScriptChoice, theScriptFollowsTheTextNotTheDesktop)
{
    const char *traditionalCountries = "AT|040|奧地利\nBE|056|比利時\nBG|100|保加利亞\n"
                                       "HR|191|克羅埃西亞\nDK|208|丹麥\nEE|233|愛沙尼亞\n"
                                       "FI|246|芬蘭\nFR|250|法國\nGR|300|希臘\nIE|372|愛爾蘭\n"
                                       "LV|428|拉脫維亞\nLU|442|盧森堡\n";
    const char *traditionalLanguages = "ka|geo|喬治亞文\nhy|arm|亞美尼亞文\nel|gre|現代希臘文\n"
                                       "he|heb|希伯來文\nis|ice|冰島文\nga|gle|愛爾蘭文\n"
                                       "mk|mac|馬其頓文\nne|nep|尼泊爾文\nro|rum|羅馬尼亞文\n";
    const char *simplifiedCountries = "AT|040|奥地利\nBE|056|比利时\nBG|100|保加利亚\n"
                                      "HR|191|克罗地亚\nDK|208|丹麦\nEE|233|爱沙尼亚\n"
                                      "FI|246|芬兰\nFR|250|法国\nGR|300|希腊\nIE|372|爱尔兰\n"
                                      "LV|428|拉脱维亚\nLU|442|卢森堡\n";
    const char *simplifiedMessages = "无法打开书签文件，请检查权限设置\n正在下载更新，请稍候\n"
                                     "网络连接已断开，正在重新连接\n这个文件夹里没有可显示的内容\n"
                                     "保存设置时发生错误\n书签列表为空\n";
    const char *traditionalMessages = "無法開啟書籤檔案，請檢查權限設定\n正在下載更新，請稍候\n"
                                      "網路連線已中斷，正在重新連線\n這個資料夾裡沒有可顯示的內容\n"
                                      "儲存設定時發生錯誤\n書籤清單是空的\n";
    const QString sc = QStringLiteral("Noto Sans CJK SC");
    const QString tc = QStringLiteral("Noto Sans CJK TC");
    const struct {
        const char *name;
        const char *rows;
        const QString &family;
        int pixelSize;
    } cases[] = {
        {"Traditional countries at 14 px", traditionalCountries, tc, 14},
        {"Traditional languages at 13 px", traditionalLanguages, tc, 13},
        {"Simplified countries at 14 px", simplifiedCountries, sc, 14},
        {"Simplified messages at 16 px", simplifiedMessages, sc, 16},
        {"Simplified messages at 12 px", simplifiedMessages, sc, 12},
        {"Traditional messages at 16 px", traditionalMessages, tc, 16},
        {"Traditional messages at 12 px", traditionalMessages, tc, 12},
    };
    QStringList traditionalFirst = kWindowLanguages;
    traditionalFirst.move(1, 0);
    const struct {
        const char *name;
        QStringList languages;
    } desktops[] = {{"Simplified desktop", kWindowLanguages},
                    {"Traditional desktop", traditionalFirst}};
    TesseractRecognizer recognizer;
    for (const auto &c : cases) {
        const QList<QStringList> rows = test::rowsOf(c.rows);
        QStringList shownLines;
        for (const QStringList &row : rows)
            shownLines.append(row.join(QLatin1Char('\t')));
        const QString shown = shownLines.join(QLatin1Char('\n'));
        const QImage image = test::renderedRows(rows, c.family, c.pixelSize);
        for (const auto &desktop : desktops) {
            const Recognition result = recognizer.recognize(image, desktop.languages);
            ASSERT_TRUE(result.ok()) << c.name;
            const QString read = allText(result);
            EXPECT_EQ(inTheOtherScript(read, shown), QString())
                << c.name << ", " << desktop.name << ":\n"
                << read.toStdString();
        }
    }
}

// The twice-size reading that settles the Chinese script reads only what can decide: the lines
// with characters the two scripts write apart, each cut down to its Han characters (with half a
// line's height of room), not the codes and numbers beside them in a table's row.
TEST(TesseractScriptChoice, theFormsAreReadAgainWithoutTheRestOfTheirLines)
{
    // A line at `top`, 20 px high, its characters 14 px wide from x = 10 on, a space 14 px wide
    // where the text has one.
    const auto line = [](const char *text, int top) {
        RecognizedLine read{QString::fromUtf8(text), QRectF(), 0.9, false, {}};
        double x = 10;
        for (const QChar c : read.text) {
            if (c != QLatin1Char(' '))
                read.glyphs.append({QString(c), x, x + 14, 0.9, false});
            x += 14;
        }
        read.box = QRectF(10, top, x - 10, 20);
        return read;
    };
    const QList<RecognizedLine> lines{
        line("AT  040  奧地利", 10), // a row of a table: its name alone
        line("BE  056  比利時", 40), // 時 has two forms
        line("DE  276  德国", 70),   // 国 has two forms
        line("IT  380  巴林", 100),  // both scripts write these alike: nothing to decide
        line("設定值無效", 130),     // a line of Han text only: whole
        line("Press OK again", 160), // no Han at all
    };
    const QList<QRect> expected{
        QRect(126, 10, 52, 20), // 奧地利 at 136–178, 10 px of room before it, the line's end after
        QRect(126, 40, 52, 20),
        QRect(126, 70, 38, 20),
        QRect(10, 130, 70, 20),
    };
    EXPECT_EQ(tess::formLines(lines, 1), expected);
    // In the pixels of an image read at twice the size.
    EXPECT_EQ(tess::formLines(lines, 2).front(), QRect(252, 20, 104, 40));
}

} // namespace
} // namespace vistrel
