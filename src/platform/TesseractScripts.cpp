#include "platform/TesseractScripts.h"

#include "platform/LanguageTag.h"
#include "platform/TesseractRecognizer.h"

#include <opencc/Config.hpp>
#include <opencc/Converter.hpp>

#include <algorithm>
#include <mutex>
#include <optional>

namespace vistrel {

namespace {

// A group at least this sure of its sample, with text in its own script, reads the image
// without asking the groups after it.
constexpr int kSureConfidence = 80;
// The Latin group reads small English interface text (DejaVu Sans 9 pt) at 75 to 80, and
// other scripts at 30 to 50: at this much it is sure too.
constexpr int kSureLatinConfidence = 70;

// Han groups read with the English model beside the Chinese one: interface text mixes
// English words into Chinese lines, and the Chinese model alone spells them badly.
const QString kHanSimplified = QStringLiteral("chi_sim+eng");
const QString kHanTraditional = QStringLiteral("chi_tra+eng");

// Where the two Chinese models write a character in its two forms, the one more than this
// surer of its form (0…1) counts for its script there.
constexpr double kSurerOfAForm = 0.01;
// A Chinese model reads the text when it was the surer one at this many places or more, and
// more often than the other model, whichever script comes first in the languages. On the
// screens measured the right model was the surer one 2 to 27 times and 2.5 times as often as
// the other or more (a Simplified country table: 4 against 1); the wrong one never more often
// than the right one.
constexpr int kFewestSurerForms = 2;
// A sample's forms tell the scripts apart clearly where one model was the surer one at this
// many places or more, and this many times as often as the other: on the messages measured at
// 12 to 16 px the right model was so 3 to 16 times, the wrong one at most once in five; on
// tables of few names at 14 px the wrong one was the surer one of 1 to 2 forms against none.
constexpr int kClearlySurerForms = 3;
constexpr int kClearlyAsOften = 3;
// Where the forms say little, the other model reads when it doubts its Han characters at most
// half as much as the first one.
constexpr int kTimesAsOften = 2;
// How much less the other Chinese model must doubt its Han characters in all (one less each
// one's confidence, summed) to read where the forms say little: on Simplified samples of few
// forms on a Traditional desktop the Traditional model doubted 0.7 against 0.2 (a table) and
// 1.8 against 0.4 (a list cut 2 px around); on clean drawn text both about as much.
constexpr double kClearlyLessDoubt = 0.4;

// A Han character the Chinese model alone read at least this surely stays when the line is
// read again with the English model beside it.
constexpr double kSureHan = 0.8;

// A line read again gives way to the first reading only when it is this much less sure.
constexpr double kLessSure = 0.1;

// A line with Latin letters whose characters other than Han the Chinese model alone read at
// least this surely is not read again with the English model: on mixed lines it doubted its
// misreadings ("96s" for "%s", a 9 for a %) at 0.88 to 0.93 and was sure of right ones at
// 0.95 and more.
constexpr double kSureOfTheRest = 0.95;

// The engine's boxes of single characters are rough (one may reach over its neighbours): two
// characters are at the same place when the middle of one lies inside the other.
bool samePlace(const RecognizedGlyph &a, const RecognizedGlyph &b)
{
    const double aMiddle = (a.left + a.right) / 2;
    const double bMiddle = (b.left + b.right) / 2;
    return (aMiddle >= b.left && aMiddle <= b.right) || (bMiddle >= a.left && bMiddle <= a.right);
}

// Two lines of readings of the same image are the same line: the middle of one lies inside
// the other's height.
bool sameRow(const QRectF &a, const QRectF &b)
{
    return (a.center().y() >= b.top() && a.center().y() <= b.bottom()) ||
           (b.center().y() >= a.top() && b.center().y() <= a.bottom());
}

// OpenCC's tables of single characters, Simplified to Traditional and back (without its
// tables of phrases, which take thirty times as long to load). Null where OpenCC's data is
// missing: then no character counts as written differently.
class HanFormTables {
public:
    static HanFormTables &shared()
    {
        static HanFormTables tables;
        return tables;
    }

    QString otherForm(const QString &character)
    {
        if (!tess::isHan(character) || !toTraditional_ || !toSimplified_)
            return {};
        const std::string utf8 = character.toStdString();
        std::lock_guard guard(lock_);
        for (const opencc::ConverterPtr &table : {toTraditional_, toSimplified_}) {
            const std::string other = table->Convert(utf8);
            if (other != utf8)
                return QString::fromStdString(other);
        }
        return {};
    }

private:
    HanFormTables()
    {
        const auto table = [](const char *file) -> opencc::ConverterPtr {
            const std::string dictionary =
                std::string(R"({"type": "ocd2", "file": ")") + file + R"("})";
            const std::string json = R"({"name": "forms", "segmentation": {"type": "mmseg", )"
                                     R"("dict": )" +
                                     dictionary + R"(}, "conversion_chain": [{"dict": )" +
                                     dictionary + "}]}";
            try {
                opencc::Config config;
                return config.NewFromString(json, "");
            } catch (const std::exception &error) {
                qWarning("ocr: no table of Chinese character forms (%s)", error.what());
                return nullptr;
            }
        };
        toTraditional_ = table("STCharacters.ocd2");
        toSimplified_ = table("TSCharacters.ocd2");
    }

    std::mutex lock_;
    opencc::ConverterPtr toTraditional_;
    opencc::ConverterPtr toSimplified_;
};

} // namespace

namespace tess {

QString latinSet(const QStringList &languages)
{
    QStringList parts{QStringLiteral("eng")};
    for (const QString &tag : languages) {
        const QString base = normalizedLanguage(tag);
        const QString code = base == QLatin1String("fr")   ? QStringLiteral("fra")
                             : base == QLatin1String("de") ? QStringLiteral("deu")
                             : base == QLatin1String("es") ? QStringLiteral("spa")
                                                           : QString();
        if (!code.isEmpty() && !parts.contains(code))
            parts.append(code);
    }
    return parts.join(QLatin1Char('+'));
}

Scripts scriptsOf(const QList<RecognizedLine> &lines)
{
    Scripts scripts;
    for (const RecognizedLine &line : lines) {
        for (char32_t c : line.text.toUcs4()) {
            if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000)
                ++scripts.han;
            else if ((c >= 0x3041 && c <= 0x30FF && c != 0x30FB && c != 0x30FC) ||
                     (c >= 0x31F0 && c <= 0x31FF))
                ++scripts.kana;
            else if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
                     (c >= 0x3130 && c <= 0x318F))
                ++scripts.hangul;
            else if (c >= 0x0400 && c <= 0x04FF)
                ++scripts.cyrillic;
        }
    }
    return scripts;
}

bool inOwnScript(const QString &set, const Pass &pass)
{
    const Scripts scripts = scriptsOf(pass.lines);
    // A Chinese model reads English too, now and then with a Han character for a mark
    // ("too many 小" for "too many ')'"): Chinese text is a fifth Han or more.
    if (set.startsWith(QLatin1String("chi_")))
        return mostlyHan(pass.lines);
    if (set == QLatin1String("jpn"))
        return scripts.kana > 0 && scripts.kana * 100 >= (scripts.kana + scripts.han) * 15;
    if (set == QLatin1String("kor"))
        return scripts.hangul > 0;
    if (set.startsWith(QLatin1String("rus")))
        return scripts.cyrillic > 0;
    return true;
}

bool sureOf(const QString &set, const Pass &pass)
{
    const bool latin = set.startsWith(QLatin1String("eng"));
    return pass.confidence >= (latin ? kSureLatinConfidence : kSureConfidence) &&
           !pass.lines.isEmpty() && inOwnScript(set, pass);
}

bool settlesAlone(const QString &set, const Pass &pass)
{
    return set == QLatin1String("kor") && sureOf(set, pass);
}

bool betterThan(const QString &set, const Pass &pass, const QString &bestSet, const Pass &best)
{
    const bool own = inOwnScript(set, pass);
    const bool bestOwn = inOwnScript(bestSet, best);
    if (own != bestOwn)
        return own;
    // Chinese text among English: the Chinese group reads the English too, the Latin group
    // not the Chinese.
    const bool han = set.startsWith(QLatin1String("chi_"));
    const bool bestHan = bestSet.startsWith(QLatin1String("chi_"));
    if (own && han != bestHan && (han ? bestSet : set).startsWith(QLatin1String("eng")))
        return han;
    return pass.confidentCharacters > best.confidentCharacters;
}

bool hasLatinLetters(const QList<RecognizedLine> &lines)
{
    for (const RecognizedLine &line : lines) {
        for (QChar c : line.text) {
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                return true;
        }
    }
    return false;
}

bool isHan(const QString &symbol)
{
    const QList<uint> characters = symbol.toUcs4();
    return !characters.isEmpty() && scriptsOf({RecognizedLine{symbol, {}, 0}}).han > 0;
}

bool mostlyHan(const QList<RecognizedLine> &lines)
{
    qsizetype characters = 0;
    for (const RecognizedLine &line : lines) {
        for (char32_t c : line.text.toUcs4()) {
            if (!QChar::isSpace(c))
                ++characters;
        }
    }
    const int han = scriptsOf(lines).han;
    if (han > 0 && han * 5 >= characters)
        return true;
    // Chinese lines among longer English ones (a window that shows both) make the text
    // Chinese too, where a stray Han character for a mark in an English line does not.
    return std::any_of(lines.begin(), lines.end(), [](const RecognizedLine &line) {
        qsizetype shown = 0;
        for (char32_t c : line.text.toUcs4()) {
            if (!QChar::isSpace(c))
                ++shown;
        }
        const int lineHan = scriptsOf({line}).han;
        return lineHan >= 2 && lineHan * 2 >= shown;
    });
}

QString keepSureHan(const QList<RecognizedGlyph> &first, const QList<RecognizedGlyph> &again)
{
    struct Piece {
        RecognizedGlyph glyph;
        bool fromFirst = false;
    };
    const auto isLetter = [](const RecognizedGlyph &glyph) {
        return hasLatinLetters({RecognizedLine{glyph.text, {}, 0}});
    };
    std::vector<bool> kept(size_t(first.size()), false);
    std::vector<Piece> pieces;
    bool replacedAny = false;
    for (const RecognizedGlyph &glyph : again) {
        std::vector<qsizetype> sure;
        bool letterThere = false;
        if (isLetter(glyph)) {
            for (qsizetype i = 0; i < first.size(); ++i) {
                if (!samePlace(first[i], glyph))
                    continue;
                if (isLetter(first[i]))
                    letterThere = true;
                else if (isHan(first[i].text) && first[i].confidence >= kSureHan)
                    sure.push_back(i);
            }
        }
        if (letterThere || sure.empty()) {
            pieces.push_back({glyph, false});
            continue;
        }
        replacedAny = true;
        for (const qsizetype i : sure)
            kept[size_t(i)] = true;
    }
    if (!replacedAny)
        return {};
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (kept[size_t(i)])
            pieces.push_back({first[i], true});
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece &a, const Piece &b) { return a.glyph.left < b.glyph.left; });
    QString text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool switched = i > 0 && pieces[i].fromFirst != pieces[i - 1].fromFirst;
        if (i > 0 && (pieces[i].glyph.startsWord || switched))
            text += QLatin1Char(' ');
        text += pieces[i].glyph.text;
    }
    return TesseractRecognizer::removeCjkSpaces(text);
}

bool doubtsLatinLetters(const RecognizedLine &line)
{
    if (!hasLatinLetters({line}))
        return false;
    // A line without Han characters the Chinese model alone reads with its words run
    // together ("readsthis line"), and sure of them.
    if (scriptsOf({line}).han == 0)
        return true;
    return line.glyphs.isEmpty() ||
           std::any_of(line.glyphs.begin(), line.glyphs.end(), [](const RecognizedGlyph &glyph) {
               return glyph.confidence < kSureOfTheRest && !isHan(glyph.text);
           });
}

std::optional<QRect> latinLineCut(const RecognizedLine &line, const QImage &grey, double scale)
{
    if (!doubtsLatinLetters(line))
        return std::nullopt;
    const QRect box = QRectF(line.box.topLeft() * scale, line.box.size() * scale)
                          .toAlignedRect()
                          .adjusted(-4, -3, 4, 3) &
                      grey.rect();
    if (box.width() < 2 || box.height() < 2)
        return std::nullopt;
    return box;
}

void readLatinLinesAgain(const LineReader &readLine, const QImage &grey, double scale,
                         QList<RecognizedLine> &lines, int workers)
{
    struct Again {
        qsizetype line = 0;
        QRect box;
        Pass pass;
    };
    std::vector<Again> todo;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const std::optional<QRect> box = latinLineCut(lines[i], grey, scale))
            todo.push_back({i, *box, {}});
    }
    // The lines are read on `workers` threads, each taking the next line left: each line's
    // reading is its own, so the result is that of reading them one after another.
    onWorkers(qsizetype(todo.size()), workers, [&](qsizetype at) {
        todo[size_t(at)].pass = readLine(grey.copy(todo[size_t(at)].box));
    });
    for (const Again &item : todo) {
        RecognizedLine &line = lines[item.line];
        const Pass &again = item.pass;
        const QRect &box = item.box;
        if (!again.ok || again.lines.isEmpty())
            continue;
        QStringList texts;
        QList<RecognizedGlyph> glyphs;
        double confidence = 1;
        for (const RecognizedLine &piece : again.lines) {
            texts.append(piece.text);
            confidence = std::min(confidence, piece.confidence);
            for (RecognizedGlyph glyph : piece.glyphs) {
                glyph.left = (glyph.left + box.left()) / scale;
                glyph.right = (glyph.right + box.left()) / scale;
                glyphs.append(glyph);
            }
        }
        if (confidence < line.confidence - kLessSure)
            continue;
        const QString kept = keepSureHan(line.glyphs, glyphs);
        line.text = kept.isEmpty()
                        ? TesseractRecognizer::removeCjkSpaces(texts.join(QLatin1Char(' ')))
                        : kept;
        line.glyphs = glyphs;
        line.confidence = confidence;
        if (tracing())
            qInfo("ocr: line with Latin letters read again: %s (%s)", qPrintable(line.text),
                  qPrintable(texts.join(QLatin1Char(' '))));
    }
}

QString otherHanForm(const QString &character)
{
    return HanFormTables::shared().otherForm(character);
}

HanForms unknownForms(const QList<RecognizedGlyph> &first, const QList<RecognizedGlyph> &other)
{
    // The same character, or its two forms.
    const auto alike = [](const RecognizedGlyph &x, const RecognizedGlyph &y) {
        return x.text == y.text || otherHanForm(x.text) == y.text;
    };
    // The longest common run of alike characters (in order), then the places in between that
    // hold as many characters on each side: what the one model read where the other read
    // another.
    const size_t n = size_t(first.size());
    const size_t m = size_t(other.size());
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;)
            common[i][j] = alike(first[qsizetype(i)], other[qsizetype(j)])
                               ? common[i + 1][j + 1] + 1
                               : std::max(common[i + 1][j], common[i][j + 1]);
    }
    HanForms judged;
    const auto judge = [&](size_t fromA, size_t toA, size_t fromB, size_t toB) {
        if (toA - fromA != toB - fromB)
            return;
        for (size_t k = 0; k < toA - fromA; ++k) {
            const RecognizedGlyph &x = first[qsizetype(fromA + k)];
            const RecognizedGlyph &y = other[qsizetype(fromB + k)];
            if (!isHan(x.text) || !isHan(y.text) ||
                (otherHanForm(x.text).isEmpty() && otherHanForm(y.text).isEmpty()))
                continue;
            if (tracing())
                qInfo("ocr: %s %.3f read where the other model read %s %.3f", qPrintable(x.text),
                      x.confidence, qPrintable(y.text), y.confidence);
            if (x.confidence > y.confidence + kSurerOfAForm)
                ++judged.firstSurer;
            else if (y.confidence > x.confidence + kSurerOfAForm)
                ++judged.otherSurer;
        }
    };
    size_t i = 0;
    size_t j = 0;
    size_t gapA = 0;
    size_t gapB = 0;
    while (i < n && j < m) {
        if (alike(first[qsizetype(i)], other[qsizetype(j)])) {
            judge(gapA, i, gapB, j);
            gapA = ++i;
            gapB = ++j;
        } else if (common[i + 1][j] >= common[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    judge(gapA, n, gapB, m);
    return judged;
}

HanForms judgeHanForms(const Pass &first, const Pass &other)
{
    HanForms judged;
    for (const RecognizedLine &line : first.lines) {
        for (const RecognizedLine &otherLine : other.lines) {
            if (!sameRow(line.box, otherLine.box))
                continue;
            for (const RecognizedGlyph &glyph : line.glyphs) {
                const auto there =
                    std::find_if(otherLine.glyphs.begin(), otherLine.glyphs.end(),
                                 [&](const RecognizedGlyph &o) { return samePlace(glyph, o); });
                if (there == otherLine.glyphs.end() || there->text == glyph.text ||
                    (otherHanForm(glyph.text) != there->text &&
                     otherHanForm(there->text) != glyph.text))
                    continue;
                if (tracing())
                    qInfo("ocr: form %s %.3f against %s %.3f", qPrintable(glyph.text),
                          glyph.confidence, qPrintable(there->text), there->confidence);
                if (glyph.confidence > there->confidence + kSurerOfAForm)
                    ++judged.firstSurer;
                else if (there->confidence > glyph.confidence + kSurerOfAForm)
                    ++judged.otherSurer;
            }
            const HanForms misread = unknownForms(line.glyphs, otherLine.glyphs);
            judged.firstSurer += misread.firstSurer;
            judged.otherSurer += misread.otherSurer;
        }
    }
    return judged;
}

QString otherHanSet(const QString &set)
{
    const QString simplified = QStringLiteral("chi_sim");
    const QString traditional = QStringLiteral("chi_tra");
    if (set.startsWith(simplified))
        return traditional + set.mid(simplified.size());
    if (set.startsWith(traditional))
        return simplified + set.mid(traditional.size());
    return {};
}

bool settledBy(const QStringList &sets, const std::vector<Pass> &passes)
{
    for (qsizetype i = 0; i < sets.size() && size_t(i) < passes.size(); ++i) {
        if (!passes[size_t(i)].ok || !sureOf(sets[i], passes[size_t(i)]))
            continue;
        // A sure Latin reading held back by a Chinese one before it leaves the choice open to
        // the groups after it (chooseGroup).
        bool heldBack = false;
        for (qsizetype before = 0; before < i && sets[i].startsWith(QLatin1String("eng"));
             ++before) {
            heldBack =
                heldBack ||
                (sets[before].startsWith(QLatin1String("chi_")) && passes[size_t(before)].ok &&
                 betterThan(sets[before], passes[size_t(before)], sets[i], passes[size_t(i)]));
        }
        if (heldBack)
            continue;
        const qsizetype other = sets.indexOf(otherHanSet(sets[i]));
        return other < 0 || size_t(other) < passes.size();
    }
    return false;
}

bool likelyReader(const QStringList &sets, qsizetype i, const Pass &pass)
{
    if (!pass.ok || !sureOf(sets[i], pass))
        return false;
    const qsizetype other = sets.indexOf(otherHanSet(sets[i]));
    return other < 0 || other > i;
}

qsizetype chooseGroup(const QStringList &sets, const std::vector<Pass> &passes)
{
    for (qsizetype i = 0; i < sets.size() && size_t(i) < passes.size(); ++i) {
        if (passes[size_t(i)].ok && settlesAlone(sets[i], passes[size_t(i)]))
            return i;
    }
    qsizetype chosen = -1;
    bool latinHeldBack = false;
    for (qsizetype i = 0; i < sets.size() && size_t(i) < passes.size(); ++i) {
        const Pass &pass = passes[size_t(i)];
        if (!pass.ok)
            continue;
        if (sureOf(sets[i], pass)) {
            // A sure Latin reading does not end the choice where a Chinese group before it
            // read Chinese lines; a group after it that is sure of them in its own script
            // still does (the Chinese model reads the kana and kanji of a Japanese table's
            // names as Han characters, unsure of them).
            const bool chineseBefore =
                chosen >= 0 && sets[i].startsWith(QLatin1String("eng")) &&
                sets[chosen].startsWith(QLatin1String("chi_")) &&
                betterThan(sets[chosen], passes[size_t(chosen)], sets[i], pass);
            if (!chineseBefore) {
                chosen = i;
                break;
            }
            latinHeldBack = true;
            continue;
        }
        if (!latinHeldBack &&
            (chosen < 0 || betterThan(sets[i], pass, sets[chosen], passes[size_t(chosen)])))
            chosen = i;
    }
    if (chosen < 0)
        return chosen;
    // Between the two Han scripts: the first in the user's languages, unless the Han text
    // itself is in the other script (each model reads the other script too, in characters of
    // its own, and on a short text both are sure of nearly everything).
    if (!sets[chosen].startsWith(QLatin1String("chi_")))
        return chosen;
    const auto readsOwnScript = [&](qsizetype i) {
        return i >= 0 && size_t(i) < passes.size() && passes[size_t(i)].ok &&
               inOwnScript(sets[i], passes[size_t(i)]);
    };
    qsizetype first = 0;
    while (!sets[first].startsWith(QLatin1String("chi_")))
        ++first;
    const qsizetype other = sets.indexOf(otherHanSet(sets[first]));
    if (!readsOwnScript(other))
        return readsOwnScript(first) ? first : chosen;
    if (!readsOwnScript(first))
        return other;
    // Word confidence weighs the codes, digits and Latin words of a table or a mixed text too,
    // which the two models read differently (one may run words together and still be sure of
    // them): only the characters the two scripts write differently decide.
    const HanForms judged = judgeHanForms(passes[size_t(first)], passes[size_t(other)]);
    if (tracing())
        qInfo("ocr: where the Chinese models write a character in two forms, %s was surer %d "
              "times, %s %d times",
              qPrintable(sets[first]), judged.firstSurer, qPrintable(sets[other]),
              judged.otherSurer);
    if (tracing())
        qInfo("ocr: doubt of the Han characters: %s %.2f, %s %.2f", qPrintable(sets[first]),
              passes[size_t(first)].doubt, qPrintable(sets[other]), passes[size_t(other)].doubt);
    return otherHanScriptReads(judged, passes[size_t(first)].doubt, passes[size_t(other)].doubt)
               ? other
               : first;
}

namespace {

// The first Chinese group of the sets and the other one, or -1 for either that is missing.
std::pair<qsizetype, qsizetype> hanGroups(const QStringList &sets)
{
    qsizetype first = 0;
    while (first < sets.size() && !sets[first].startsWith(QLatin1String("chi_")))
        ++first;
    if (first == sets.size())
        return {-1, -1};
    return {first, sets.indexOf(otherHanSet(sets[first]))};
}

} // namespace

bool hanScriptsClear(const QStringList &sets, const std::vector<Pass> &passes)
{
    const auto [first, other] = hanGroups(sets);
    const auto readsOwnScript = [&](qsizetype i) {
        return i >= 0 && size_t(i) < passes.size() && passes[size_t(i)].ok &&
               inOwnScript(sets[i], passes[size_t(i)]);
    };
    if (!readsOwnScript(first) || !readsOwnScript(other))
        return true;
    const HanForms judged = judgeHanForms(passes[size_t(first)], passes[size_t(other)]);
    const int more = std::max(judged.firstSurer, judged.otherSurer);
    const int fewer = std::min(judged.firstSurer, judged.otherSurer);
    return more >= kClearlySurerForms && more >= fewer * kClearlyAsOften;
}

QList<QRect> formLines(const QList<RecognizedLine> &lines, double scale)
{
    constexpr qsizetype kLines = 8;
    std::vector<std::pair<int, QRect>> ranked;
    for (const RecognizedLine &line : lines) {
        int forms = 0;
        for (const char32_t c : line.text.toUcs4()) {
            if (!otherHanForm(QString::fromUcs4(&c, 1)).isEmpty())
                ++forms;
        }
        if (forms == 0)
            continue;
        // Only the line's Han characters are read again (with half a line's height of room on
        // either side): the codes, numbers and Latin words beside them in a row of a table tell
        // nothing and take as long to read.
        QRectF box = line.box;
        double left = box.right();
        double right = box.left();
        for (const RecognizedGlyph &glyph : line.glyphs) {
            if (!isHan(glyph.text))
                continue;
            left = std::min(left, glyph.left);
            right = std::max(right, glyph.right);
        }
        if (left < right) {
            const double room = box.height() / 2;
            box.setLeft(std::max(box.left(), left - room));
            box.setRight(std::min(box.right(), right + room));
        }
        ranked.emplace_back(forms,
                            QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect());
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QRect> boxes;
    for (size_t i = 0; i < ranked.size() && boxes.size() < kLines; ++i)
        boxes.append(ranked[i].second);
    std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return boxes;
}

Pass withSecondSample(Pass first, const Pass &second, double offset)
{
    for (RecognizedLine line : second.lines) {
        line.box.translate(0, offset);
        first.lines.append(std::move(line));
    }
    first.doubt += second.doubt;
    return first;
}

bool otherHanScriptReads(const HanForms &judged, double firstDoubt, double otherDoubt)
{
    // The forms decide where one model was the surer one at a few places and more often than
    // the other, whichever comes first in the languages.
    const auto decides = [](int surer, int lessSure) {
        return surer >= kFewestSurerForms && surer > lessSure;
    };
    if (decides(judged.otherSurer, judged.firstSurer))
        return true;
    if (decides(judged.firstSurer, judged.otherSurer))
        return false;
    // Where the forms say little (a sample of few Han characters, mostly codes and numbers),
    // the model that cannot read the script misreads the characters it does not know, and
    // doubts its Han characters: the one that doubts its own half as much or less reads.
    const auto clearlyLess = [](double doubt, double than) {
        return doubt * kTimesAsOften <= than && than - doubt >= kClearlyLessDoubt;
    };
    if (clearlyLess(otherDoubt, firstDoubt))
        return true;
    // A true tie (text that both scripts write alike): the user's script.
    return false;
}

} // namespace tess

QStringList TesseractRecognizer::languageSets(const QStringList &languages)
{
    QStringList sets;
    const auto add = [&sets](const QString &set) {
        if (!sets.contains(set))
            sets.append(set);
    };
    for (const QString &tag : languages) {
        const QString base = normalizedLanguage(tag);
        if (base == QLatin1String("zh-Hant")) {
            add(kHanTraditional);
        } else if (base == QLatin1String("zh-Hans")) {
            add(kHanSimplified);
        } else if (base == QLatin1String("ja")) {
            add(QStringLiteral("jpn"));
        } else if (base == QLatin1String("ko")) {
            add(QStringLiteral("kor"));
        } else if (base == QLatin1String("ru")) {
            add(QStringLiteral("rus+eng"));
        } else if (base == QLatin1String("en") || base == QLatin1String("fr") ||
                   base == QLatin1String("de") || base == QLatin1String("es")) {
            add(tess::latinSet(languages));
        }
    }
    if (sets.isEmpty())
        sets.append(QStringLiteral("eng"));
    return sets;
}

} // namespace vistrel
