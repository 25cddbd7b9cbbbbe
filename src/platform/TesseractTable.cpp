#include "platform/TesseractTable.h"

#include "platform/TesseractLines.h"
#include "platform/TesseractRecognizer.h"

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

// The cells of the lines: the engine reads a row of a table as one line where the page layout
// saw no columns ("BG 100 保加利亚"), so a line is cut where its characters stand a cell's gap
// apart. A piece of marks alone there is the engine reading a quote mark into the blank. `of`
// gets the line of each cell.
QList<RecognizedLine> cellsOf(const QList<RecognizedLine> &lines, double height,
                              std::vector<qsizetype> &of)
{
    QList<RecognizedLine> cells;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const RecognizedLine &line = lines[i];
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
        if (parts.size() < 2) {
            cells.append(line);
            of.push_back(i);
            continue;
        }
        for (const QList<RecognizedGlyph> &part : parts) {
            RecognizedLine cell = line;
            cell.text.clear();
            for (const RecognizedGlyph &glyph : part) {
                if (!cell.text.isEmpty() && glyph.startsWord)
                    cell.text += QLatin1Char(' ');
                cell.text += glyph.text;
            }
            cell.text = TesseractRecognizer::removeCjkSpaces(cell.text);
            cell.box = QRectF(QPointF(part.front().left, line.box.top()),
                              QPointF(part.back().right, line.box.bottom()));
            cell.glyphs = part;
            cells.append(cell);
            of.push_back(i);
        }
    }
    return cells;
}

struct Span {
    double left = 0;
    double right = 0;
};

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

void joinTableRows(QList<RecognizedLine> &lines)
{
    if (lines.size() < kFewestRows)
        return;
    const double height = medianLineHeight(lines);
    std::vector<qsizetype> lineOf;
    const QList<RecognizedLine> cells = cellsOf(lines, height, lineOf);
    const std::vector<Row> rows = rowsOf(cells, height);
    std::vector<const Row *> tableRows;
    for (const Row &row : rows) {
        if (row.cells.size() >= 2 && !row.inPieces)
            tableRows.push_back(&row);
    }
    // Rows whose cells do not keep to the columns of the others (a title bar with its buttons,
    // the buttons under two views) are no rows of the table.
    std::vector<Span> columns;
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
        return;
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
    if (columns.size() < 3 && !fields)
        return;
    // The rows of one cell between the first row of the table and the last one belong to it
    // too (a row with empty cells), where the cell keeps to a column.
    const Row *top = tableRows.front();
    const Row *bottom = tableRows.back();
    std::vector<std::pair<const Row *, std::vector<size_t>>> table;
    for (const Row &row : rows) {
        if (&row < top || &row > bottom || row.inPieces)
            continue;
        if (std::optional<std::vector<size_t>> placed = placeInColumns(cells, row, columns))
            table.emplace_back(&row, std::move(*placed));
    }
    // Each row takes the place of its first line in the order the lines came in; the rows fill
    // those places top to bottom.
    std::vector<qsizetype> places;
    std::vector<bool> inTable(size_t(lines.size()), false);
    for (const auto &[row, placed] : table) {
        qsizetype first = lines.size();
        for (const qsizetype cell : row->cells) {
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
            ordered.append(joined(cells, *row, placed));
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
