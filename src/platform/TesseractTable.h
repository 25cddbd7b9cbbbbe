#pragma once

#include "platform/TextRecognizer.h"

#include <functional>
#include <vector>

namespace vistrel::tess {

// A table is copied row by row: where lines stand side by side in rows that share their
// baselines, in two columns or more of which one holds short fields (codes, numbers, short
// labels), each row becomes one line of its cells left to right, a tab between two cells and
// one more for each empty cell between them (as a spreadsheet takes them), and the rows go top
// to bottom in the places of their first cells. Columns of running text (two views side by
// side, the columns of a page) are read column by column as they were, even where their lines
// happen to share baselines. The cells must stand apart by more than a space between words,
// each in a column of its own in every row; a line the engine read across a row ("BG 100
// 保加利亚") is cut into its cells where its characters stand that far apart and the row above
// or below lines up with the cut (a wide gap in a line of code is no cell boundary).
// Reads cells `which` of `cells` again with the Latin model (readAsLatin).
using LatinReader =
    std::function<void(QList<RecognizedLine> &cells, const QList<qsizetype> &which)>;

// With `readAsLatin`, a column of codes in Latin letters keeps to them: its cells that a
// Japanese or Korean model read in its own script are read again with the Latin model.
void joinTableRows(QList<RecognizedLine> &lines, const LatinReader &readAsLatin = {});

// Which of `lines` are rows of a table, or cells of one (as joinTableRows finds it).
std::vector<bool> linesInATable(const QList<RecognizedLine> &lines);

} // namespace vistrel::tess
