#include "platform/TesseractLines.h"

#include "platform/TesseractImage.h"
#include "platform/TesseractRecognizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <optional>

namespace vistrel {

namespace {

bool isCjk(char32_t c)
{
    return (c >= 0x3000 && c <= 0x303F)       // CJK punctuation
           || (c >= 0x3040 && c <= 0x30FF)    // kana
           || (c >= 0x31F0 && c <= 0x31FF)    // kana extensions
           || (c >= 0x3400 && c <= 0x4DBF)    // Han extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // Han
           || (c >= 0xF900 && c <= 0xFAFF)    // Han compatibility
           || (c >= 0xFF00 && c <= 0xFF60)    // full-width forms
           || (c >= 0x20000 && c <= 0x3FFFF); // Han extensions B and later
}

} // namespace

QString TesseractRecognizer::removeCjkSpaces(const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    QList<uint> kept;
    kept.reserve(chars.size());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == ' ' && !kept.isEmpty() && isCjk(kept.last())) {
            qsizetype next = i;
            while (next < chars.size() && chars[next] == ' ')
                ++next;
            if (next < chars.size() && isCjk(chars[next])) {
                i = next - 1;
                continue;
            }
        }
        kept.append(chars[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

namespace tess {

namespace {

// A line's box in the pixels of the grey image the engine read (enlarged by `scale`).
QRect inGrey(const QRectF &box, double scale, const QImage &grey)
{
    return QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect() & grey.rect();
}

} // namespace

QList<RecognizedLine> inReadingOrder(std::vector<BlockLine> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) {
        return a.block != b.block ? a.block < b.block : a.line.box.top() < b.line.box.top();
    });
    for (size_t start = 0; start < lines.size();) {
        size_t end = start + 1;
        const RecognizedLine &first = lines[start].line;
        while (end < lines.size() && lines[end].block == lines[start].block &&
               lines[end].line.box.center().y() < first.box.bottom() &&
               first.box.center().y() > lines[end].line.box.top())
            ++end;
        std::stable_sort(
            lines.begin() + long(start), lines.begin() + long(end),
            [](const auto &a, const auto &b) { return a.line.box.left() < b.line.box.left(); });
        start = end;
    }
    QList<RecognizedLine> ordered;
    ordered.reserve(qsizetype(lines.size()));
    for (BlockLine &line : lines)
        ordered.append(std::move(line.line));
    return ordered;
}

double medianLineHeight(const QList<RecognizedLine> &lines)
{
    std::vector<double> heights;
    for (const RecognizedLine &line : lines)
        heights.push_back(line.box.height());
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

namespace {

bool isHangul(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    return characters.size() == 1 && characters.front() >= 0xAC00 && characters.front() <= 0xD7AF;
}

// The blank between two Hangul syllables of one word is at most this much of a syllable's width
// (about a tenth to a fifth in the fonts of Korean interfaces); a line whose blanks are wider
// is words of one syllable.
constexpr double kWidestLetterGap = 0.2;
// Two syllables are words apart where the blank between them exceeds the letter spacing by this
// much of a syllable's width or more: a space is a quarter of a syllable and wider.
constexpr double kWordSpace = 0.15;

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace

QString wordsOf(const QList<RecognizedGlyph> &piece, const QList<RecognizedGlyph> &line)
{
    std::vector<double> gaps;
    std::vector<double> widths;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!isHangul(line[i].text))
            continue;
        widths.push_back(line[i].right - line[i].left);
        if (i > 0 && isHangul(line[i - 1].text))
            gaps.push_back(line[i].left - line[i - 1].right);
    }
    const double width = widths.empty() ? 0 : median(widths);
    const double letterGap = gaps.empty() ? 0 : std::min(median(gaps), kWidestLetterGap * width);
    QString text;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const RecognizedGlyph &glyph = piece[i];
        bool space = i > 0 && glyph.startsWord;
        if (space && isHangul(glyph.text) && isHangul(piece[i - 1].text))
            space = glyph.left - piece[i - 1].right >= letterGap + kWordSpace * width;
        if (space)
            text += QLatin1Char(' ');
        text += glyph.text;
    }
    return TesseractRecognizer::removeCjkSpaces(text);
}

QString allText(const QList<RecognizedLine> &lines)
{
    QStringList texts;
    for (const RecognizedLine &line : lines)
        texts.append(line.text);
    return texts.join(QLatin1String(" | "));
}

bool hasColumns(const QList<LayoutBlock> &blocks, int gutter)
{
    for (const LayoutBlock &left : blocks) {
        if (left.lines < 2)
            continue;
        for (const LayoutBlock &right : blocks) {
            if (right.lines < 2 || left.box.right() + gutter >= right.box.left())
                continue;
            const int beside = std::min(left.box.bottom(), right.box.bottom()) -
                               std::max(left.box.top(), right.box.top()) + 1;
            if (beside * 2 >= std::min(left.box.height(), right.box.height()))
                return true;
        }
    }
    return false;
}

bool mayHaveColumns(const QImage &grey)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    const int background =
        int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    std::vector<bool> inked(size_t(grey.width()), false);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            if (!inked[size_t(x)] && isInk(grey, x, y, background))
                inked[size_t(x)] = true;
        }
    }
    // Narrower than this, a blank stripe is the room between two letters.
    constexpr int kNarrowestGutter = 3;
    const auto first = std::find(inked.begin(), inked.end(), true);
    const auto last = std::find(inked.rbegin(), inked.rend(), true).base();
    int blank = 0;
    for (auto it = first; it < last; ++it) {
        blank = *it ? 0 : blank + 1;
        if (blank >= kNarrowestGutter)
            return true;
    }
    return false;
}

bool tracing()
{
    static const bool on = qEnvironmentVariableIntValue("VISTREL_OCR_TRACE") == 1;
    return on;
}

namespace {

// The span of ink that line `i` and the pieces of its row leave uncovered around them, to be
// read again as one line (keepLinesWhole); `row` gets the lines of the row. None when the
// line is whole.
std::optional<QRect> wholeLineSpan(const QList<RecognizedLine> &lines, qsizetype i,
                                   const QImage &grey, int background, double scale,
                                   QList<qsizetype> &row)
{
    const auto inGrey = [&](const QRectF &box) { return tess::inGrey(box, scale, grey); };
    row.clear();
    const QRect box = inGrey(lines[i].box);
    const int height = box.height();
    if (height < 4)
        return std::nullopt;
    // Columns covered by the lines of this row.
    std::vector<bool> covered(size_t(grey.width()), false);
    for (qsizetype j = 0; j < lines.size(); ++j) {
        const QRect other = inGrey(lines[j].box);
        const int overlap =
            std::min(other.bottom(), box.bottom()) - std::max(other.top(), box.top()) + 1;
        if (overlap * 2 < std::min(height, other.height()))
            continue;
        row.append(j);
        for (int x = std::max(0, other.left() - 1);
             x <= std::min(grey.width() - 1, other.right() + 1); ++x)
            covered[size_t(x)] = true;
    }
    // Uncovered ink next to the line: walk out from its edges over gaps narrower than
    // 0.6 line heights (wider than a space between words, narrower than the gap between
    // two columns), up to the next line of the row, which joins the span when
    // uncovered ink lies between the two (a line cut in two pieces).
    const auto inkAt = [&](int x) {
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if (std::abs(int(grey.constScanLine(y)[x]) - background) > kInk)
                return true;
        }
        return false;
    };
    int left = box.left();
    int right = box.right();
    int uncovered = 0;
    for (int step : {-1, 1}) {
        int gap = 0;
        int found = 0;
        for (int x = step < 0 ? box.left() - 2 : box.right() + 2;
             x >= 0 && x < grey.width() && gap * 5 < height * 3; x += step) {
            if (covered[size_t(x)]) {
                if (!found)
                    break;
                // The neighbouring piece joins: out to its far edge.
                while (x + step >= 0 && x + step < grey.width() && covered[size_t(x + step)])
                    x += step;
                (step < 0 ? left : right) = x;
                break;
            }
            if (!inkAt(x)) {
                ++gap;
                continue;
            }
            gap = 0;
            ++found;
            (step < 0 ? left : right) = x;
        }
        uncovered += found;
    }
    // Less than a third of a character's width is noise, not a lost character.
    if (uncovered * 3 < height)
        return std::nullopt;
    return QRect(QPoint(left - 4, box.top() - 3), QPoint(right + 4, box.bottom() + 3)) &
           grey.rect();
}

} // namespace

void onWorkers(qsizetype count, int workers, const std::function<void(qsizetype)> &each)
{
    std::atomic<qsizetype> next = 0;
    const auto work = [&] {
        for (qsizetype at = next++; at < count; at = next++)
            each(at);
    };
    std::vector<std::future<void>> helpers;
    for (qsizetype i = 1; i < std::min<qsizetype>(workers, count); ++i)
        helpers.push_back(std::async(std::launch::async, work));
    work();
    for (std::future<void> &helper : helpers)
        helper.get();
}

void keepLinesWhole(const LineReader &readLine, const QString &set, const QImage &grey,
                    int background, double scale, QList<RecognizedLine> &lines, int workers)
{
    const auto inGrey = [&](const QRectF &box) { return tess::inGrey(box, scale, grey); };
    // The spans the lines as they came leave are read ahead, on `workers` threads: the lines
    // put together below almost always ask for just these, and each reading is its own, so
    // the outcome is that of reading them one after another.
    QList<QRect> ahead;
    QList<qsizetype> row;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const std::optional<QRect> span = wholeLineSpan(lines, i, grey, background, scale, row);
            span && !ahead.contains(*span))
            ahead.append(*span);
    }
    std::vector<Pass> aheadPasses(size_t(ahead.size()));
    onWorkers(ahead.size(), workers,
              [&](qsizetype at) { aheadPasses[size_t(at)] = readLine(grey.copy(ahead[at])); });
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QRect> found = wholeLineSpan(lines, i, grey, background, scale, row);
        if (!found)
            continue;
        const QRect span = *found;
        const qsizetype readAhead = ahead.indexOf(span);
        Pass again = readAhead >= 0 ? aheadPasses[size_t(readAhead)] : readLine(grey.copy(span));
        for (RecognizedLine &line : again.lines)
            line.box.translate(span.topLeft());
        if (!again.ok || again.lines.isEmpty())
            continue;
        QString text;
        double confidence = 0;
        for (const RecognizedLine &line : again.lines) {
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + line.text;
            confidence = std::max(confidence, line.confidence);
        }
        qsizetype before = 0;
        double beforeConfidence = 1;
        for (qsizetype j : row) {
            if (inGrey(lines[j].box).left() >= span.left() &&
                inGrey(lines[j].box).right() <= span.right()) {
                before += lines[j].text.size();
                beforeConfidence = std::min(beforeConfidence, lines[j].confidence);
            }
        }
        if (text.size() <= before || confidence < 0.6 || confidence < beforeConfidence - 0.1)
            continue;
        RecognizedLine whole;
        whole.text = TesseractRecognizer::removeCjkSpaces(text);
        whole.box = QRectF(QPointF(span.topLeft()) / scale, QSizeF(span.size()) / scale);
        whole.confidence = confidence;
        for (const RecognizedLine &line : again.lines) {
            for (RecognizedGlyph glyph : line.glyphs) {
                glyph.left = (glyph.left + span.left()) / scale;
                glyph.right = (glyph.right + span.left()) / scale;
                whole.glyphs.append(glyph);
            }
        }
        // The pieces inside the span give way to the whole line, in the first one's place.
        qsizetype at = -1;
        for (qsizetype j = row.size() - 1; j >= 0; --j) {
            const QRect piece = inGrey(lines[row[j]].box);
            if (piece.left() >= span.left() && piece.right() <= span.right()) {
                whole.startsParagraph = lines[row[j]].startsParagraph;
                lines.removeAt(row[j]);
                at = row[j];
            }
        }
        if (at < 0)
            continue;
        lines.insert(at, whole);
        i = at;
        if (tracing())
            qInfo("ocr %s: line read again as a whole: %s", qPrintable(set),
                  qPrintable(whole.text));
    }
}

void keepEveryInkLine(const PieceReader &readPiece, const QString &set, const QImage &grey,
                      int background, double scale, QList<RecognizedLine> &lines, int workers,
                      const std::function<void(const RecognizedLine &)> &found)
{
    if (lines.isEmpty())
        return;
    const int w = grey.width();
    const int h = grey.height();
    const double lineHeight = medianLineHeight(lines) * scale;
    std::vector<QRect> boxes;
    std::vector<bool> covered(size_t(w) * size_t(h), false);
    for (const RecognizedLine &line : lines) {
        const QRect box = inGrey(line.box, scale, grey);
        boxes.push_back(box);
        for (int y = box.top(); y <= box.bottom(); ++y)
            std::fill_n(covered.begin() + long(y) * w + box.left(), box.width(), true);
    }
    // Straight strokes down longer than a few lines (a frame, a rule between columns, the
    // edge of a picture) are no text: they count as covered, so that they do not join the
    // rows of the page into one band.
    const int longestStroke = int(lineHeight * 2.5);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h;) {
            if (!isInk(grey, x, y, background)) {
                ++y;
                continue;
            }
            const int start = y;
            while (y < h && isInk(grey, x, y, background))
                ++y;
            if (y - start > longestStroke) {
                for (int row = start; row < y; ++row)
                    covered[size_t(row) * size_t(w) + size_t(x)] = true;
            }
        }
    }
    const auto uncoveredInk = [&](int x, int y) {
        return !covered[size_t(y) * size_t(w) + size_t(x)] && isInk(grey, x, y, background);
    };
    std::vector<int> rowInk(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            rowInk[size_t(y)] += uncoveredInk(x, y);
    }

    // The pieces of ink to read, top to bottom.
    struct Piece {
        QRect span;
        QImage image;
        bool severalLines = false;
        // The lines read in it, in the image's place.
        QList<RecognizedLine> lines;
    };
    std::vector<Piece> pieces;
    for (int y = 0; y < h;) {
        if (!rowInk[size_t(y)]) {
            ++y;
            continue;
        }
        // A band: rows of uncovered ink, a blank row inside a line (between an accent and its
        // letter) bridged.
        const int top = y;
        int bottom = y;
        while (y < h && (rowInk[size_t(y)] || (y + 1 < h && rowInk[size_t(y + 1)]))) {
            if (rowInk[size_t(y)])
                bottom = y;
            ++y;
        }
        const int height = bottom - top + 1;
        // Lower than half a line: a rule, specks, or the part of a letter that sticks out of
        // its line's box. Taller than three lines: a picture.
        if (height * 2 < lineHeight || height > lineHeight * 3.5)
            continue;
        std::vector<int> columnInk(size_t(w), 0);
        for (int x = 0; x < w; ++x) {
            for (int row = top; row <= bottom; ++row)
                columnInk[size_t(x)] += uncoveredInk(x, row);
        }
        // Pieces of the band apart from each other by more than the space between words:
        // the columns of a page.
        const int columnGap = std::max(8, int(lineHeight * 1.5));
        for (int x = 0; x < w;) {
            if (!columnInk[size_t(x)]) {
                ++x;
                continue;
            }
            const int left = x;
            int right = x;
            int ink = 0;
            for (int gap = 0; x < w && gap < columnGap; ++x) {
                if (columnInk[size_t(x)]) {
                    right = x;
                    ink += columnInk[size_t(x)];
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            // Less ink than a thin stroke through the line's height: specks.
            if (ink < height * 2)
                continue;
            const QRect piece(QPoint(left, top), QPoint(right, bottom));
            // Ink right beside a line of the same row belongs to that line.
            const bool besideALine = std::any_of(boxes.begin(), boxes.end(), [&](const QRect &box) {
                const int shared = std::min(box.bottom(), bottom) - std::max(box.top(), top) + 1;
                const int apart = std::max(box.left() - right, left - box.right());
                return shared * 2 >= std::min(height, box.height()) && apart < lineHeight * 0.6;
            });
            if (besideALine)
                continue;
            const QRect span = piece.adjusted(-4, -3, 4, 3) & grey.rect();
            QImage cut = grey.copy(span);
            // Above and below the band, parts of the neighbouring lines are left out.
            for (int row = span.top(); row <= span.bottom(); ++row) {
                if (row >= top && row <= bottom)
                    continue;
                uchar *pixels = cut.scanLine(row - span.top());
                for (int col = span.left(); col <= span.right(); ++col) {
                    if (covered[size_t(row) * size_t(w) + size_t(col)])
                        pixels[col - span.left()] = uchar(background);
                }
            }
            pieces.push_back({span, std::move(cut), height > lineHeight * 1.6, {}});
        }
    }
    // The pieces are read on `workers` threads; each reading is its own.
    onWorkers(qsizetype(pieces.size()), workers, [&](qsizetype at) {
        Piece &piece = pieces[size_t(at)];
        const Pass read = readPiece(piece.image, piece.severalLines);
        if (!read.ok)
            return;
        const QRect &span = piece.span;
        for (RecognizedLine line : read.lines) {
            line.text = TesseractRecognizer::removeCjkSpaces(line.text.trimmed());
            if (line.text.isEmpty() || line.confidence < 0.5)
                continue;
            line.box.translate(span.topLeft());
            line.box = QRectF(line.box.topLeft() / scale, line.box.size() / scale);
            for (RecognizedGlyph &glyph : line.glyphs) {
                glyph.left = (glyph.left + span.left()) / scale;
                glyph.right = (glyph.right + span.left()) / scale;
            }
            // Whether a blank line sets it apart is decided with its neighbours.
            line.startsParagraph = true;
            if (found)
                found(line);
            piece.lines.append(std::move(line));
        }
    });
    QList<RecognizedLine> kept;
    for (const Piece &piece : pieces) {
        for (const RecognizedLine &line : piece.lines) {
            kept.append(line);
            if (tracing())
                qInfo("ocr %s: line the layout left out read on its own: %s", qPrintable(set),
                      qPrintable(line.text));
        }
    }
    for (const RecognizedLine &line : kept) {
        const auto sharesColumns = [&](const RecognizedLine &other) {
            return other.box.left() < line.box.right() && line.box.left() < other.box.right();
        };
        qsizetype at = -1;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            if (sharesColumns(lines[j]) && lines[j].box.center().y() < line.box.center().y())
                at = j;
        }
        if (at < 0) {
            // Nothing above it in its columns: before the first line below it there, else
            // before the first line further down.
            at = lines.size();
            for (qsizetype j = 0; j < lines.size(); ++j) {
                if (sharesColumns(lines[j]) || lines[j].box.top() > line.box.top()) {
                    at = j;
                    break;
                }
            }
        } else {
            ++at;
        }
        lines.insert(at, line);
    }
}

void keepParagraphBreaks(QList<RecognizedLine> &lines)
{
    // The usual step from one line down to the next in the same column.
    std::vector<double> steps;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].box.top() > lines[i - 1].box.bottom())
            steps.push_back(lines[i].box.top() - lines[i - 1].box.top());
    }
    if (steps.empty()) {
        for (RecognizedLine &line : lines)
            line.startsParagraph = false;
        return;
    }
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    const double usualStep = steps[steps.size() / 2];
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsParagraph)
            continue;
        // A blank line between the two: about two steps down instead of one.
        lines[i].startsParagraph = i > 0 &&
                                   lines[i].box.top() - lines[i - 1].box.top() >= usualStep * 1.6 &&
                                   lines[i].box.top() > lines[i - 1].box.bottom();
    }
}

} // namespace tess

} // namespace vistrel
