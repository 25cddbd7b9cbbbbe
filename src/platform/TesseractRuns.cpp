#include "platform/TesseractRuns.h"

#include "platform/TesseractImage.h"
#include "platform/TesseractRecognizer.h"
#include "platform/TesseractScripts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace vistrel::tess {

namespace {

// Blank room around each piece in the image of pieces, and at least this much between two.
constexpr int kPad = 8;
// Blank columns kept on each side of a run's ink, where there are as many.
constexpr int kBlankColumns = 2;
// A blank gap this much of the line's height wide is a space between words.
constexpr double kSpace = 0.2;
// Latin text this many line heights apart is in two cells of a table.
constexpr double kCellGap = 1.5;
// Pieces lower than this (in the pixels the engine reads) are read at twice the size.
constexpr int kSmallPiece = 30;

int medianHeight(QList<QRect> cuts)
{
    std::sort(cuts.begin(), cuts.end(),
              [](const QRect &a, const QRect &b) { return a.height() < b.height(); });
    return cuts[cuts.size() / 2].height();
}

bool hasCjk(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    return std::any_of(characters.begin(), characters.end(),
                       [](uint c) { return isCjkCharacter(char32_t(c)); });
}

bool hasLetterOrDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x80 && (c.isLetterOrNumber()); });
}

// A line in the Latin script alone: letters or digits, and no Han, kana or Hangul (marks
// such as "、" a Japanese model writes for a comma do not count).
bool latinLine(const RecognizedLine &line)
{
    const Scripts scripts = scriptsOf({line});
    return scripts.han == 0 && scripts.kana == 0 && scripts.hangul == 0 &&
           hasLetterOrDigit(line.text);
}

// What the Latin model read in one run.
struct RunReading {
    QStringList texts;
    QList<RecognizedGlyph> glyphs;
    double confidence = 1;
};

// Where run `run` lies in the grey image: the line's rows, and for a run inside a line the
// columns of its characters moved out over the ink beside them up to the space that sets the
// run apart (the engine's boxes of single characters are a few pixels off: a colon or a quote
// at the run's edge fell outside), never past the middle of the characters beside the run.
QRect runCut(const LatinRun &run, const RecognizedLine &line, const QImage &grey, int background,
             double scale)
{
    const QRect lineBox =
        QRectF(line.box.topLeft() * scale, line.box.size() * scale).toAlignedRect() & grey.rect();
    if (run.whole || line.glyphs.isEmpty())
        return lineBox.adjusted(-4, -2, 4, 2) & grey.rect();
    const int top = std::max(0, lineBox.top() - 2);
    const int bottom = std::min(grey.height() - 1, lineBox.bottom() + 2);
    const auto inkIn = [&](int x) {
        for (int y = top; y <= bottom; ++y) {
            if (isInk(grey, x, y, background))
                return true;
        }
        return false;
    };
    const auto middle = [&](const RecognizedGlyph &glyph) {
        return int(std::lround((glyph.left + glyph.right) / 2 * scale));
    };
    const int leftLimit =
        run.first > 0 ? middle(line.glyphs[run.first - 1]) + 1 : std::max(0, lineBox.left() - 4);
    const int rightLimit = run.last + 1 < line.glyphs.size()
                               ? middle(line.glyphs[run.last + 1]) - 1
                               : std::min(grey.width() - 1, lineBox.right() + 4);
    // Gaps narrower than this lie between two characters of a word ("s" and ":"), wider ones
    // are the space around the run.
    const int space = std::max(3, int(lineBox.height() * kSpace));
    const auto edge = [&](int from, int step, int limit) {
        int last = from;
        int blank = 0;
        for (int x = from + step; step < 0 ? x >= limit : x <= limit; x += step) {
            if (inkIn(x)) {
                last = x;
                blank = 0;
            } else if (++blank >= space) {
                break;
            }
        }
        // A little blank room, where there is some, beyond the ink.
        int room = 0;
        while (room < kBlankColumns && (step < 0 ? last + step >= limit : last + step <= limit) &&
               !inkIn(last + step)) {
            last += step;
            ++room;
        }
        return last;
    };
    int left = std::clamp(int(std::floor(line.glyphs[run.first].left * scale)), leftLimit,
                          std::max(leftLimit, rightLimit));
    int right = std::clamp(int(std::ceil(line.glyphs[run.last].right * scale)), left,
                           std::max(left, rightLimit));
    // The engine's box of the run's first or last character now and then reaches over the
    // character beside the run (the box of the "h" of "サーバー host" held the last "ー", which
    // the Latin model read as "—"): a space sets the run apart, so inside that box the run's ink
    // begins (or ends) past the last blank as wide as a space.
    const auto pastLastSpace = [&](int from, int to, int step) {
        int at = from;
        int blank = 0;
        bool inked = false;
        for (int x = from; step > 0 ? x <= to : x >= to; x += step) {
            if (!inkIn(x)) {
                ++blank;
                continue;
            }
            if (inked && blank >= space)
                at = x;
            inked = true;
            blank = 0;
        }
        return at;
    };
    if (run.first > 0)
        left = pastLastSpace(
            left, std::min(right, int(std::ceil(line.glyphs[run.first].right * scale))), 1);
    if (run.last + 1 < line.glyphs.size())
        right = pastLastSpace(
            right, std::max(left, int(std::floor(line.glyphs[run.last].left * scale))), -1);
    return QRect(QPoint(edge(left, -1, leftLimit), top),
                 QPoint(edge(right, 1, rightLimit), bottom));
}

// Where each of the line's characters begins and ends in its text (spaces between them as the
// engine put them); nothing where they cannot all be found there in their order.
std::optional<std::vector<std::pair<qsizetype, qsizetype>>> textSpans(const RecognizedLine &line)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    qsizetype at = 0;
    for (const RecognizedGlyph &glyph : line.glyphs) {
        while (at < line.text.size() && line.text[at] == QLatin1Char(' '))
            ++at;
        if (glyph.text.isEmpty() || !line.text.mid(at).startsWith(glyph.text))
            return std::nullopt;
        spans.emplace_back(at, at + glyph.text.size());
        at += glyph.text.size();
    }
    return spans;
}

// The line's text with each run read again (`starts`: the runs of the line by their first
// character) replaced by its reading, where the line's characters are found in its text in
// their order (spaces between them as the engine put them); nothing otherwise.
std::optional<QString> withRunsReplaced(const RecognizedLine &line,
                                        const std::map<qsizetype, qsizetype> &starts,
                                        const QList<LatinRun> &runs,
                                        const std::vector<RunReading> &readings)
{
    const auto spans = textSpans(line);
    if (!spans)
        return std::nullopt;
    QString text = line.text;
    // From the last run to the first, so that the places before stay where they are.
    for (auto run = starts.rbegin(); run != starts.rend(); ++run) {
        const LatinRun &latin = runs[run->second];
        const qsizetype from = (*spans)[size_t(latin.first)].first;
        const qsizetype to = (*spans)[size_t(latin.last)].second;
        text.replace(from, to - from, readings[size_t(run->second)].texts.join(QLatin1Char(' ')));
    }
    return TesseractRecognizer::removeCjkSpaces(text);
}

} // namespace

bool isCjkCharacter(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF)       // Hangul jamo
           || (c >= 0x2E80 && c <= 0x2FDF)    // CJK radicals
           || (c >= 0x3000 && c <= 0x303F)    // CJK punctuation
           || (c >= 0x3040 && c <= 0x30FF)    // kana
           || (c >= 0x3130 && c <= 0x318F)    // Hangul compatibility jamo
           || (c >= 0x31F0 && c <= 0x31FF)    // kana extensions
           || (c >= 0x3400 && c <= 0x4DBF)    // Han extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // Han
           || (c >= 0xAC00 && c <= 0xD7AF)    // Hangul syllables
           || (c >= 0xF900 && c <= 0xFAFF)    // Han compatibility
           || (c >= 0xFF00 && c <= 0xFFEF)    // full-width and half-width forms
           || (c >= 0x20000 && c <= 0x3FFFF); // Han extensions B and later
}

QList<RecognizedGlyph> withinRun(const RecognizedLine &line, const LatinRun &run,
                                 const QList<RecognizedGlyph> &read)
{
    if (run.whole || line.glyphs.isEmpty())
        return read;
    const double runLeft = line.glyphs[run.first].left;
    const double runRight = line.glyphs[run.last].right;
    const auto distance = [](double x, double left, double right) {
        return x < left ? left - x : x > right ? x - right : 0.0;
    };
    QList<RecognizedGlyph> kept;
    for (const RecognizedGlyph &glyph : read) {
        const double middle = (glyph.left + glyph.right) / 2;
        const double toRun = distance(middle, runLeft, runRight);
        // Nearer a character of the first reading's own script than the run: a piece of it.
        const bool overCjk =
            std::any_of(line.glyphs.begin(), line.glyphs.end(), [&](const RecognizedGlyph &first) {
                return hasCjk(first.text) && distance(middle, first.left, first.right) < toRun;
            });
        // A letter or a digit wholly beside the run, where the first reading found nothing but
        // the character of its own script beyond (the engine's box of "ル" ended short of its
        // ink, whose stroke the Latin model read as "L"). A mark there may be the run's own,
        // its box a few pixels off.
        const bool besideRun = hasLetterOrDigit(glyph.text) &&
                               ((glyph.right <= runLeft && run.first > 0) ||
                                (glyph.left >= runRight && run.last + 1 < line.glyphs.size()));
        if (!overCjk && !besideRun)
            kept.append(glyph);
    }
    return kept;
}

QList<LatinRun> latinRuns(const QList<RecognizedLine> &lines)
{
    QList<LatinRun> runs;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const RecognizedLine &line = lines[i];
        if (latinLine(line)) {
            runs.append({i, 0, line.glyphs.size() - 1, true});
            continue;
        }
        const QList<RecognizedGlyph> &glyphs = line.glyphs;
        const auto spans = textSpans(line);
        if (!spans)
            continue;
        // A run that touches the characters beside it ("コード9%dで") is where the Latin model
        // reads a piece of them as letters of its own, and where the line's reader may have put
        // the run's edges a character off: only runs that spaces or the line's ends set apart
        // are read again.
        const auto apart = [&](qsizetype first, qsizetype last) {
            const qsizetype from = (*spans)[size_t(first)].first;
            const qsizetype to = (*spans)[size_t(last)].second;
            return (from == 0 || line.text[from - 1] == QLatin1Char(' ')) &&
                   (to == line.text.size() || line.text[to] == QLatin1Char(' '));
        };
        for (qsizetype g = 0; g < glyphs.size();) {
            if (hasCjk(glyphs[g].text)) {
                ++g;
                continue;
            }
            const qsizetype first = g;
            bool worthReading = false;
            // A gap of one and a half line heights parts two cells of a table ("fra  fr"): each
            // is a run of its own (the Latin model left the second one out of a piece holding
            // both).
            for (; g < glyphs.size() && !hasCjk(glyphs[g].text); ++g) {
                if (g > first &&
                    glyphs[g].left - glyphs[g - 1].right >= kCellGap * line.box.height())
                    break;
                worthReading = worthReading || hasLetterOrDigit(glyphs[g].text);
            }
            if (worthReading && apart(first, g - 1))
                runs.append({i, first, g - 1, false});
        }
    }
    return runs;
}

namespace {

// Reads `runs` of the lines again with the Latin model, all at once (readLatinRunsAgain). With
// `sure` above 0, a line read whole takes the Latin reading only where the model was at least
// that sure of it, and surer than the line's reading.
void readRunsAgain(const BlockReader &read, const QImage &grey, int background, double scale,
                   QList<RecognizedLine> &lines, const QList<LatinRun> &runs, double sure)
{
    if (runs.isEmpty())
        return;
    // The runs one under the other, with blank room around each: a line of Latin text whole, a
    // run inside a line cut at the spaces around it.
    QList<QRect> cuts;
    QList<int> tops;
    int width = 0;
    int height = kPad;
    for (const LatinRun &run : runs) {
        const QRect cut = runCut(run, lines[run.line], grey, background, scale);
        cuts.append(cut);
        tops.append(height);
        width = std::max(width, cut.width());
        height += cut.height() + std::max(kPad, cut.height() / 2);
    }
    QImage pieces(width + 2 * kPad, height, QImage::Format_Grayscale8);
    pieces.fill(uint(background));
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        const QRect &cut = cuts[i];
        if (cut.isEmpty())
            continue;
        for (int row = 0; row < cut.height(); ++row)
            std::memcpy(pieces.scanLine(tops[i] + row) + kPad,
                        grey.constScanLine(cut.top() + row) + cut.left(), size_t(cut.width()));
    }
    // The Latin model reads small interface text (x-heights of 5 to 8 pixels) better at twice
    // the size: "%s" at the start of a line became "‘%s", "fd %d" "4d &".
    const double enlarged = medianHeight(cuts) < kSmallPiece ? 2 : 1;
    const Pass pass = read(enlarged > 1 ? doubled(pieces) : pieces);
    if (!pass.ok)
        return;
    // Each line read goes to the piece its middle lies in, left to right.
    std::vector<RunReading> readings(size_t(runs.size()));
    QList<RecognizedLine> found = pass.lines;
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.box.left() < b.box.left(); });
    for (const RecognizedLine &piece : found) {
        const double middle = piece.box.center().y() / enlarged;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (middle < tops[i] || middle >= tops[i] + cuts[i].height())
                continue;
            RunReading &reading = readings[size_t(i)];
            reading.texts.append(piece.text);
            reading.confidence = std::min(reading.confidence, piece.confidence);
            for (RecognizedGlyph glyph : piece.glyphs) {
                glyph.left = (glyph.left / enlarged - kPad + cuts[i].left()) / scale;
                glyph.right = (glyph.right / enlarged - kPad + cuts[i].left()) / scale;
                reading.glyphs.append(glyph);
            }
            break;
        }
    }
    // What the Latin model read over the characters beside a run is none of the run's.
    for (qsizetype i = 0; i < runs.size(); ++i) {
        RunReading &reading = readings[size_t(i)];
        const QList<RecognizedGlyph> kept = withinRun(lines[runs[i].line], runs[i], reading.glyphs);
        if (kept.size() == reading.glyphs.size())
            continue;
        QString text;
        for (const RecognizedGlyph &glyph : kept) {
            if (!text.isEmpty() && glyph.startsWord)
                text += QLatin1Char(' ');
            text += glyph.text;
        }
        if (tracing())
            qInfo("ocr: the Latin model's reading of a run loses what lies over the characters "
                  "beside it: %s (was %s)",
                  qPrintable(text), qPrintable(reading.texts.join(QLatin1Char(' '))));
        reading.glyphs = kept;
        reading.texts = text.isEmpty() ? QStringList() : QStringList{text};
    }
    // Each line put together again: its characters, with every run read replaced by what the
    // Latin model read there.
    std::map<qsizetype, std::map<qsizetype, qsizetype>> readRuns; // line → first glyph → run
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (!readings[size_t(i)].texts.isEmpty())
            readRuns[runs[i].line][runs[i].first] = i;
    }
    for (const auto &[at, starts] : readRuns) {
        RecognizedLine &line = lines[at];
        const QString before = line.text;
        const qsizetype first = starts.begin()->second;
        if (runs[first].whole) {
            const RunReading &reading = readings[size_t(first)];
            if (sure > 0 && (reading.confidence < sure || reading.confidence <= line.confidence))
                continue;
            line.text = reading.texts.join(QLatin1Char(' '));
            line.glyphs = reading.glyphs;
            line.confidence = reading.confidence;
        } else {
            const std::optional<QString> text = withRunsReplaced(line, starts, runs, readings);
            if (!text)
                continue;
            line.text = *text;
            QList<RecognizedGlyph> glyphs;
            for (qsizetype g = 0; g < line.glyphs.size();) {
                const auto run = starts.find(g);
                if (run == starts.end()) {
                    glyphs.append(line.glyphs[g++]);
                    continue;
                }
                glyphs.append(readings[size_t(run->second)].glyphs);
                g = runs[run->second].last + 1;
            }
            line.glyphs = glyphs;
        }
        if (tracing())
            qInfo("ocr: Latin text read again with the Latin model: %s (was %s)",
                  qPrintable(line.text), qPrintable(before));
    }
}

} // namespace

void readLatinRunsAgain(const BlockReader &read, const QImage &grey, int background, double scale,
                        QList<RecognizedLine> &lines)
{
    readRunsAgain(read, grey, background, scale, lines, latinRuns(lines), 0);
}

void readAsLatin(const BlockReader &read, const QImage &grey, int background, double scale,
                 QList<RecognizedLine> &lines, const QList<qsizetype> &which, double sure)
{
    QList<LatinRun> runs;
    for (const qsizetype i : which)
        runs.append({i, 0, lines[i].glyphs.size() - 1, true});
    readRunsAgain(read, grey, background, scale, lines, runs, sure);
}

} // namespace vistrel::tess
