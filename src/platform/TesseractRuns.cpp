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
// How far (pixels) a character of the Latin model's reading may reach past the characters
// beside a run, or its middle lie past the run's own characters.
constexpr double kSlack = 2;
// A run inside a line takes the Latin model's reading only when it read every character of
// it at least this surely: what it made of a piece of a neighbouring character was less sure.
constexpr double kSureRun = 0.8;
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

// The characters the Latin model read inside a run of a line it read whole: those that lie
// between the characters beside the run (what it made of those characters reaches over them).
RunReading insideRun(const LatinRun &run, const RecognizedLine &line, const RunReading &whole)
{
    if (run.whole)
        return whole;
    const double left = run.first > 0 ? line.glyphs[run.first - 1].right : -1e9;
    const double right = run.last + 1 < line.glyphs.size() ? line.glyphs[run.last + 1].left : 1e9;
    // What it made of a neighbouring character where no space sets the run apart lies mostly
    // outside the run's own characters.
    const double from = line.glyphs[run.first].left - kSlack;
    const double to = line.glyphs[run.last].right + kSlack;
    RunReading inside;
    QString text;
    for (const RecognizedGlyph &glyph : whole.glyphs) {
        const double middle = (glyph.left + glyph.right) / 2;
        if (glyph.left < left - kSlack || glyph.right > right + kSlack || middle < from ||
            middle > to)
            continue;
        if (!text.isEmpty() && glyph.startsWord)
            text += QLatin1Char(' ');
        text += glyph.text;
        inside.glyphs.append(glyph);
        inside.confidence = std::min(inside.confidence, glyph.confidence);
    }
    if (!text.isEmpty() && inside.confidence >= kSureRun)
        inside.texts.append(text);
    return inside;
}

// The line's text with each run read again (`starts`: the runs of the line by their first
// character) replaced by its reading, where the line's characters are found in its text in
// their order (spaces between them as the engine put them); nothing otherwise.
std::optional<QString> withRunsReplaced(const RecognizedLine &line,
                                        const std::map<qsizetype, qsizetype> &starts,
                                        const QList<LatinRun> &runs,
                                        const std::vector<RunReading> &readings)
{
    // Where each character begins and ends in the text.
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
    QString text = line.text;
    // From the last run to the first, so that the places before stay where they are.
    for (auto run = starts.rbegin(); run != starts.rend(); ++run) {
        const LatinRun &latin = runs[run->second];
        const qsizetype from = spans[size_t(latin.first)].first;
        const qsizetype to = spans[size_t(latin.last)].second;
        // A run that touches the characters beside it ("コード9%dで") is where the Latin model
        // reads a piece of them as letters of its own, and where the line's reader may have
        // put the run's edges a character off: only runs that spaces or the line's ends set
        // apart are taken.
        const bool apart = (from == 0 || text[from - 1] == QLatin1Char(' ')) &&
                           (to == text.size() || text[to] == QLatin1Char(' '));
        if (!apart)
            continue;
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
        for (qsizetype g = 0; g < glyphs.size();) {
            if (hasCjk(glyphs[g].text)) {
                ++g;
                continue;
            }
            const qsizetype first = g;
            bool worthReading = false;
            for (; g < glyphs.size() && !hasCjk(glyphs[g].text); ++g)
                worthReading = worthReading || hasLetterOrDigit(glyphs[g].text);
            if (worthReading)
                runs.append({i, first, g - 1, false});
        }
    }
    return runs;
}

void readLatinRunsAgain(const BlockReader &read, const QImage &grey, int background, double scale,
                        QList<RecognizedLine> &lines)
{
    const QList<LatinRun> runs = latinRuns(lines);
    if (runs.isEmpty())
        return;
    // The lines with Latin text, whole (the Latin model reads a run better beside the rest of
    // its line, and a cut between two characters is easily a few pixels off), one under the
    // other with blank room around each.
    QList<qsizetype> whole;
    QList<QRect> cuts;
    QList<int> tops;
    int width = 0;
    int height = kPad;
    for (const LatinRun &run : runs) {
        if (whole.contains(run.line))
            continue;
        const QRectF &box = lines[run.line].box;
        const QRect cut = QRectF(box.topLeft() * scale, box.size() * scale)
                              .toAlignedRect()
                              .adjusted(-4, -2, 4, 2) &
                          grey.rect();
        whole.append(run.line);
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
    std::vector<RunReading> lineReadings(size_t(whole.size()));
    QList<RecognizedLine> found = pass.lines;
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.box.left() < b.box.left(); });
    for (const RecognizedLine &piece : found) {
        const double middle = piece.box.center().y() / enlarged;
        for (qsizetype i = 0; i < whole.size(); ++i) {
            if (middle < tops[i] || middle >= tops[i] + cuts[i].height())
                continue;
            RunReading &reading = lineReadings[size_t(i)];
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
    std::vector<RunReading> readings;
    for (const LatinRun &run : runs)
        readings.push_back(
            insideRun(run, lines[run.line], lineReadings[size_t(whole.indexOf(run.line))]));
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

} // namespace vistrel::tess
