#pragma once

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

// The readings of TesseractRecognizer and how their lines are put together.
namespace vistrel::tess {

struct Failure {
    RecognitionFailure failure = RecognitionFailure::none;
    QString language;
    QString message;
};

struct Pass {
    QList<RecognizedLine> lines;
    int confidence = 0;
    // Characters of the words read with confidence: how much of the image the group read.
    int confidentCharacters = 0;
    // How many Han characters the engine doubts: one less each one's confidence, summed.
    double doubt = 0;
    bool ok = false;
    Failure error;
};

// A line as the engine gives it, with the number of its block (a column, a paragraph
// apart) in the engine's order.
struct BlockLine {
    int block = 0;
    RecognizedLine line;
};

// The lines in reading order: the engine's blocks in the engine's order (it follows the
// columns of a page), and inside each block the lines top to bottom, lines beside each
// other (each one's middle inside the other's height) left to right. Lines are never
// sorted across blocks: two columns side by side would be read row by row.
QList<RecognizedLine> inReadingOrder(std::vector<BlockLine> lines);

// The middle height of the lines (there is at least one).
double medianLineHeight(const QList<RecognizedLine> &lines);

// The lines' texts in one line, for the trace.
QString allText(const QList<RecognizedLine> &lines);

// VISTREL_OCR_TRACE=1 prints each pass: which engine, how long, how sure.
bool tracing();

// Reads one line cut out of the grey image, as a single line of text.
using LineReader = std::function<Pass(const QImage &line)>;

// The page layout sometimes takes the start of a line (or a piece in its middle) for
// something else than text and leaves it out: the line comes back without its first
// characters, or in two pieces with a gap. Ink beside a line that no line covers is the
// sign; that row is read again as one line, from the ink on, and replaces the pieces when it
// reads more, as surely.
void keepLinesWhole(const LineReader &readLine, const QString &set, const QImage &grey,
                    int background, double scale, QList<RecognizedLine> &lines);

} // namespace vistrel::tess
