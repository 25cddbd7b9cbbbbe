#include "platform/TesseractTable.h"

#include "platform/TesseractLines.h"
#include "platform/TesseractRuns.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace vistrel::tess {

namespace {

// Cells of one row share their baseline: their middles lie at most this many line heights
// apart (the rows of a table stand a line height and more apart).
constexpr double kSameBaseline = 0.35;
// Cells of a row stand at least this many line heights apart; pieces of one line closer than
// that are words of the same cell (a space between words is a third of a line height).
constexpr double kCellGap = 1.0;
// A column of fields holds no cell wider than this many line heights: codes, numbers, dates,
// labels of a few characters. Running text is wider.
constexpr double kFieldWidth = 4.0;
// A table has at least this many rows of two cells or more, and each of its columns cells in
// at least this many of them.
constexpr qsizetype kFewestRows = 3;
constexpr int kFewestInAColumn = 2;

struct Row {
    // Indices of the row's cells, left to right.
    std::vector<qsizetype> cells;
    // Two of its cells stand closer than cells of a table do: a line in pieces, no row of a
    // table.
    bool inPieces = false;
};

// The cells in rows, top to bottom: cells whose middles lie level with the first cell of a row
// join it.
std::vector<Row> rowsOf(const QList<RecognizedLine> &lines, double height)
{
    std::vector<qsizetype> order(size_t(lines.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return lines[a].box.center().y() < lines[b].box.center().y();
    });
    std::vector<Row> rows;
    for (const qsizetype i : order) {
        const QRectF &box = lines[i].box;
        if (!rows.empty() &&
            std::abs(box.center().y() - lines[rows.back().cells.front()].box.center().y()) <=
                kSameBaseline * height) {
            Row &row = rows.back();
            for (const qsizetype other : row.cells) {
                const QRectF &beside = lines[other].box;
                if (std::max(box.left() - beside.right(), beside.left() - box.right()) <
                    kCellGap * height)
                    row.inPieces = true;
            }
            row.cells.push_back(i);
            continue;
        }
        rows.push_back({{i}, false});
    }
    for (Row &row : rows) {
        std::sort(row.cells.begin(), row.cells.end(), [&](qsizetype a, qsizetype b) {
            return lines[a].box.left() < lines[b].box.left();
        });
    }
    return rows;
}

bool hasLetterOrDigit(const QList<RecognizedGlyph> &glyphs)
{
    return std::any_of(glyphs.begin(), glyphs.end(), [](const RecognizedGlyph &glyph) {
        return std::any_of(glyph.text.begin(), glyph.text.end(),
                           [](QChar c) { return c.isLetterOrNumber(); });
    });
}

// A line's pieces: its characters cut where two stand a cell's gap apart, pieces of marks alone
// left out (the engine reads a quote mark into the blank between two cells). A line without
// characters is one piece.
std::vector<QList<RecognizedGlyph>> piecesOf(const RecognizedLine &line, double height)
{
    std::vector<QList<RecognizedGlyph>> parts;
    double right = 0;
    for (const RecognizedGlyph &glyph : line.glyphs) {
        if (parts.empty() || glyph.left - right >= kCellGap * height)
            parts.emplace_back();
        parts.back().append(glyph);
        right = parts.back().size() == 1 ? glyph.right : std::max(right, glyph.right);
    }
    std::erase_if(parts,
                  [](const QList<RecognizedGlyph> &part) { return !hasLetterOrDigit(part); });
    return parts;
}

struct Span {
    double left = 0;
    double right = 0;
};

Span spanOf(const QList<RecognizedGlyph> &part)
{
    Span span{part.front().left, part.front().right};
    for (const RecognizedGlyph &glyph : part) {
        span.left = std::min(span.left, glyph.left);
        span.right = std::max(span.right, glyph.right);
    }
    return span;
}

// Where a line has ink left to right: its pieces, or its box when the engine gave no characters.
std::vector<Span> inkOf(const RecognizedLine &line, double height)
{
    std::vector<Span> spans;
    for (const QList<RecognizedGlyph> &part : piecesOf(line, height))
        spans.push_back(spanOf(part));
    if (spans.empty())
        spans.push_back({line.box.left(), line.box.right()});
    return spans;
}

// How the ink of a row of lines stands to a cut between `left` and `right` (two pieces of one
// line): it reaches over the gap between the two (a line of running text or code), it lines up
// with the cut as the rows of a table do (ink over the left piece, and a cell that starts, or
// ends for numbers set to the right, where the right piece does), or neither (a row with an
// empty cell there).
enum class Alignment { across, lined, neither };

Alignment alignment(const std::vector<Span> &row, const Span &left, const Span &right,
                    double height)
{
    bool overLeft = false;
    bool overRight = false;
    for (const Span &span : row) {
        if (span.left <= left.right && span.right >= right.left)
            return Alignment::across;
        overLeft = overLeft || (span.right <= right.left && span.right > left.left);
        overRight = overRight ||
                    (span.left >= left.right && (std::abs(span.left - right.left) <= height ||
                                                 std::abs(span.right - right.right) <= height));
    }
    return overLeft && overRight ? Alignment::lined : Alignment::neither;
}

// Rows of a table stand at most this many line heights apart.
constexpr double kRowPitch = 3.0;
// A cut is looked for in at most this many rows above and below a line (past rows with an
// empty cell there).
constexpr int kRowsLookedAt = 3;

// The cells of the lines: the engine reads a row of a table as one line where the page layout
// saw no columns ("BG 100 保加利亚"), so a line is cut where its characters stand a cell's gap
// apart, but only where a row above it or below lines up with the cut as a table does (the
// nearest one with ink there, not across it): a gap inside a line of code ("move(10, 20);") or
// of running text is no cell boundary. `of` gets the line of each cell.
QList<RecognizedLine> cellsOf(const QList<RecognizedLine> &lines, double height,
                              std::vector<qsizetype> &of)
{
    std::vector<std::vector<QList<RecognizedGlyph>>> pieces;
    std::vector<std::vector<Span>> ink;
    for (const RecognizedLine &line : lines) {
        pieces.push_back(piecesOf(line, height));
        ink.push_back(inkOf(line, height));
    }
    // The rows above (`below` false) or below line `i`, nearest first, each at most kRowPitch
    // from the one before: the ink of the lines of each.
    const auto neighbourRows = [&](qsizetype i, bool below) {
        const double middle = lines[i].box.center().y();
        std::vector<std::pair<double, qsizetype>> near;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const double distance = (lines[j].box.center().y() - middle) * (below ? 1 : -1);
            if (j != i && distance > kSameBaseline * height)
                near.emplace_back(distance, j);
        }
        std::sort(near.begin(), near.end());
        std::vector<std::vector<Span>> rows;
        double last = 0;
        for (const auto &[distance, j] : near) {
            const bool sameRow = !rows.empty() && distance - last <= kSameBaseline * height;
            if (!sameRow &&
                (distance - last > kRowPitch * height || int(rows.size()) == kRowsLookedAt))
                break;
            if (!sameRow)
                rows.emplace_back();
            rows.back().insert(rows.back().end(), ink[size_t(j)].begin(), ink[size_t(j)].end());
            last = sameRow ? last : distance;
        }
        return rows;
    };
    const auto linesUp = [&](const std::vector<std::vector<Span>> &rows, const Span &left,
                             const Span &right) {
        for (const std::vector<Span> &row : rows) {
            const Alignment found = alignment(row, left, right, height);
            if (found != Alignment::neither)
                return found == Alignment::lined;
        }
        return false;
    };
    QList<RecognizedLine> cells;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const RecognizedLine &line = lines[i];
        std::vector<QList<RecognizedGlyph>> parts = std::move(pieces[size_t(i)]);
        if (parts.size() >= 2) {
            const std::vector<std::vector<Span>> above = neighbourRows(i, false);
            const std::vector<std::vector<Span>> below = neighbourRows(i, true);
            std::vector<QList<RecognizedGlyph>> kept{parts.front()};
            for (size_t p = 1; p < parts.size(); ++p) {
                const Span left = spanOf(kept.back());
                const Span right = spanOf(parts[p]);
                if (linesUp(above, left, right) || linesUp(below, left, right))
                    kept.push_back(parts[p]);
                else
                    kept.back().append(parts[p]);
            }
            parts = std::move(kept);
        }
        if (parts.size() < 2) {
            cells.append(line);
            of.push_back(i);
            continue;
        }
        for (const QList<RecognizedGlyph> &part : parts) {
            RecognizedLine cell = line;
            cell.text = wordsOf(part, line.glyphs);
            cell.box = QRectF(QPointF(part.front().left, line.box.top()),
                              QPointF(part.back().right, line.box.bottom()));
            cell.glyphs = part;
            cells.append(cell);
            of.push_back(i);
        }
    }
    return cells;
}

// The columns: the spans the cells of the rows cover side by side, left to right.
std::vector<Span> columnsOf(const QList<RecognizedLine> &lines,
                            const std::vector<const Row *> &rows)
{
    std::vector<Span> spans;
    for (const Row *row : rows) {
        for (const qsizetype cell : row->cells)
            spans.push_back({lines[cell].box.left(), lines[cell].box.right()});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.left < b.left; });
    std::vector<Span> columns;
    for (const Span &span : spans) {
        if (!columns.empty() && span.left <= columns.back().right)
            columns.back().right = std::max(columns.back().right, span.right);
        else
            columns.push_back(span);
    }
    return columns;
}

// The column each cell of a row stands in, or none when a cell reaches over two columns or two
// cells share one.
std::optional<std::vector<size_t>> placeInColumns(const QList<RecognizedLine> &lines,
                                                  const Row &row, const std::vector<Span> &columns)
{
    std::vector<size_t> placed;
    for (const qsizetype cell : row.cells) {
        const QRectF &box = lines[cell].box;
        std::vector<size_t> touched;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (box.left() <= columns[c].right && box.right() >= columns[c].left)
                touched.push_back(c);
        }
        if (touched.size() != 1 || (!placed.empty() && placed.back() >= touched.front()))
            return std::nullopt;
        placed.push_back(touched.front());
    }
    return placed;
}

// One line of a row's cells: a tab between two cells and one more for each empty column between
// them.
RecognizedLine joined(const QList<RecognizedLine> &lines, const Row &row,
                      const std::vector<size_t> &placed)
{
    RecognizedLine line = lines[row.cells.front()];
    line.text.clear();
    line.glyphs.clear();
    size_t column = placed.front();
    line.text = QString(qsizetype(column), QLatin1Char('\t'));
    for (size_t i = 0; i < row.cells.size(); ++i) {
        const RecognizedLine &cell = lines[row.cells[i]];
        if (i > 0)
            line.text += QString(qsizetype(placed[i] - column), QLatin1Char('\t'));
        column = placed[i];
        line.text += cell.text;
        line.box = line.box.united(cell.box);
        line.confidence = std::min(line.confidence, cell.confidence);
        line.startsParagraph = line.startsParagraph || cell.startsParagraph;
        line.glyphs.append(cell.glyphs);
    }
    return line;
}

} // namespace

namespace {

bool hasCjkCharacter(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    return std::any_of(characters.begin(), characters.end(),
                       [](uint c) { return isCjkCharacter(char32_t(c)); });
}

bool isLatinCell(const QString &text)
{
    return !hasCjkCharacter(text) && std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x80 && c.isLetterOrNumber();
    });
}

using Table = std::vector<std::pair<Row, std::vector<size_t>>>;

// How sure the engine was of a cell's characters (its line's confidence without any).
double glyphConfidence(const RecognizedLine &cell)
{
    if (cell.glyphs.isEmpty())
        return cell.confidence;
    double sum = 0;
    for (const RecognizedGlyph &glyph : cell.glyphs)
        sum += glyph.confidence;
    return sum / double(cell.glyphs.size());
}

// A column of codes in Latin letters (a column of short fields with a code in it, or one of
// mostly codes) is read with the Latin model where the Japanese or Korean model wrote a cell of
// it in its own script ("내" for "it", "미" for "nl") or left it empty, and takes the Latin
// reading where that is sure and surer; a first row of the table in that script alone is its
// headers and stays.
void keepCodesLatin(QList<RecognizedLine> &cells, std::vector<qsizetype> &lineOf, Table &table,
                    const std::vector<Span> &columns, double height, const LatinReader &readAsLatin)
{
    std::vector<int> latin(columns.size(), 0);
    std::vector<int> other(columns.size(), 0);
    for (const auto &[row, placed] : table) {
        for (size_t k = 0; k < placed.size(); ++k)
            ++(isLatinCell(cells[row.cells[k]].text) ? latin : other)[placed[k]];
    }
    // A column of short fields with codes in it: the model may have read most of them in its
    // own script.
    std::vector<bool> fields(columns.size(), true);
    for (const auto &[row, placed] : table) {
        for (size_t k = 0; k < placed.size(); ++k)
            fields[placed[k]] =
                fields[placed[k]] && cells[row.cells[k]].box.width() <= kFieldWidth * height;
    }
    const auto codes = [&](size_t column) {
        return latin[column] > 0 && (fields[column] || latin[column] > other[column]);
    };
    const auto &[firstRow, firstPlaced] = table.front();
    const bool headers =
        std::none_of(firstRow.cells.begin(), firstRow.cells.end(),
                     [&](qsizetype cell) { return isLatinCell(cells[cell].text); });
    QList<qsizetype> which;
    // The empty cells of such a column, each in the row's lines' height, as cells of their own.
    std::vector<std::pair<size_t, size_t>> added; // (row in the table, column)
    for (size_t r = headers ? 1 : 0; r < table.size(); ++r) {
        const auto &[row, placed] = table[r];
        QRectF rowBox;
        for (size_t k = 0; k < placed.size(); ++k) {
            const qsizetype cell = row.cells[k];
            rowBox = rowBox.united(cells[cell].box);
            if (codes(placed[k]) && hasCjkCharacter(cells[cell].text)) {
                which.append(cell);
                // The Latin reading replaces the cell's where it is the surer one.
                cells[cell].confidence =
                    std::min(cells[cell].confidence, glyphConfidence(cells[cell]));
            }
        }
        for (size_t column = 0; column < columns.size(); ++column) {
            if (!codes(column) || std::find(placed.begin(), placed.end(), column) != placed.end())
                continue;
            RecognizedLine empty;
            empty.box = QRectF(QPointF(columns[column].left, rowBox.top()),
                               QPointF(columns[column].right, rowBox.bottom()));
            which.append(cells.size());
            added.emplace_back(r, column);
            cells.append(empty);
            lineOf.push_back(lineOf[size_t(row.cells.front())]);
        }
    }
    if (which.isEmpty())
        return;
    readAsLatin(cells, which);
    // The empty cells where the Latin model read a code join their rows.
    for (size_t i = 0; i < added.size(); ++i) {
        const qsizetype cell = cells.size() - qsizetype(added.size()) + qsizetype(i);
        if (!isLatinCell(cells[cell].text))
            continue;
        auto &[row, placed] = table[added[i].first];
        const auto at = std::upper_bound(placed.begin(), placed.end(), added[i].second);
        row.cells.insert(row.cells.begin() + (at - placed.begin()), cell);
        placed.insert(at, added[i].second);
    }
}

// A table found among lines: their cells (`lineOf` gives the line of each) and the rows of
// the table, each with the column of each of its cells.
struct FoundTable {
    QList<RecognizedLine> cells;
    std::vector<qsizetype> lineOf;
    Table table;
    std::vector<Span> columns;
    double height = 0;
};

std::optional<FoundTable> tableIn(const QList<RecognizedLine> &lines)
{
    if (lines.size() < kFewestRows)
        return std::nullopt;
    FoundTable found;
    const double height = medianLineHeight(lines);
    found.height = height;
    std::vector<qsizetype> &lineOf = found.lineOf;
    QList<RecognizedLine> &cells = found.cells;
    cells = cellsOf(lines, height, lineOf);
    const std::vector<Row> rows = rowsOf(cells, height);
    std::vector<const Row *> tableRows;
    for (const Row &row : rows) {
        if (row.cells.size() >= 2 && !row.inPieces)
            tableRows.push_back(&row);
    }
    // Rows whose cells do not keep to the columns of the others (a title bar with its buttons,
    // the buttons under two views) are no rows of the table.
    std::vector<Span> &columns = found.columns;
    for (bool changed = true; changed && qsizetype(tableRows.size()) >= kFewestRows;) {
        columns = columnsOf(cells, tableRows);
        std::vector<int> cellsIn(columns.size(), 0);
        for (const Row *row : tableRows) {
            if (const std::optional<std::vector<size_t>> placed =
                    placeInColumns(cells, *row, columns)) {
                for (const size_t column : *placed)
                    ++cellsIn[column];
            }
        }
        const auto strays = std::remove_if(tableRows.begin(), tableRows.end(), [&](const Row *row) {
            const std::optional<std::vector<size_t>> placed = placeInColumns(cells, *row, columns);
            return !placed || std::any_of(placed->begin(), placed->end(), [&](size_t column) {
                return cellsIn[column] < kFewestInAColumn;
            });
        });
        changed = strays != tableRows.end();
        tableRows.erase(strays, tableRows.end());
    }
    if (qsizetype(tableRows.size()) < kFewestRows || columns.size() < 2)
        return std::nullopt;
    const bool fields = std::any_of(columns.begin(), columns.end(), [&](const Span &column) {
        for (const Row *row : tableRows) {
            for (const qsizetype cell : row->cells) {
                const QRectF &box = cells[cell].box;
                if (box.left() >= column.left && box.right() <= column.right &&
                    box.width() > kFieldWidth * height)
                    return false;
            }
        }
        return true;
    });
    // Cells line up row by row in running text too (the columns of a page, two views side by
    // side): only a table has a column of short fields.
    if (!fields)
        return std::nullopt;
    // The rows of one cell between the first row of the table and the last one belong to it
    // too (a row with empty cells), where the cell keeps to a column.
    const Row *top = tableRows.front();
    const Row *bottom = tableRows.back();
    Table &table = found.table;
    for (const Row &row : rows) {
        if (&row < top || &row > bottom || row.inPieces)
            continue;
        if (std::optional<std::vector<size_t>> placed = placeInColumns(cells, row, columns))
            table.emplace_back(row, std::move(*placed));
    }
    return found;
}

} // namespace

std::vector<bool> linesInATable(const QList<RecognizedLine> &lines)
{
    std::vector<bool> in(size_t(lines.size()), false);
    if (const std::optional<FoundTable> found = tableIn(lines)) {
        for (const auto &[row, placed] : found->table) {
            for (const qsizetype cell : row.cells)
                in[size_t(found->lineOf[size_t(cell)])] = true;
        }
    }
    return in;
}

void joinTableRows(QList<RecognizedLine> &lines, const LatinReader &readAsLatin)
{
    std::optional<FoundTable> found = tableIn(lines);
    if (!found)
        return;
    auto &[cells, lineOf, table, columns, height] = *found;
    if (readAsLatin)
        keepCodesLatin(cells, lineOf, table, columns, height, readAsLatin);
    // Each row takes the place of its first line in the order the lines came in; the rows fill
    // those places top to bottom.
    std::vector<qsizetype> places;
    std::vector<bool> inTable(size_t(lines.size()), false);
    for (const auto &[row, placed] : table) {
        qsizetype first = lines.size();
        for (const qsizetype cell : row.cells) {
            first = std::min(first, lineOf[size_t(cell)]);
            inTable[size_t(lineOf[size_t(cell)])] = true;
        }
        places.push_back(first);
    }
    std::sort(places.begin(), places.end());
    QList<RecognizedLine> ordered;
    ordered.reserve(lines.size());
    size_t next = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (next < places.size() && places[next] == i) {
            const auto &[row, placed] = table[next++];
            ordered.append(joined(cells, row, placed));
        } else if (!inTable[size_t(i)]) {
            ordered.append(lines[i]);
        }
    }
    if (tracing())
        qInfo("ocr: a table of %zu rows in %zu columns, read row by row", table.size(),
              columns.size());
    lines = std::move(ordered);
}

} // namespace vistrel::tess
