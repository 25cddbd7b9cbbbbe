#pragma once

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QRect>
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

// A block of text that the engine's automatic page layout found: where it lies and how many
// lines it holds.
struct LayoutBlock {
    QRect box;
    int lines = 0;
};

// Whether the automatic layout found columns: two blocks of several lines side by side (the
// one wholly left of the other, beside each other for most of the shorter one's height). Then
// the engine's blocks are kept, so that each column is read down before the next; any other
// text is read as one column of lines (on small selections the automatic layout drops lines,
// or finds none). The decision rests on the layout alone, never on the size of the image, so a
// selection dragged with more or less margin around the same text reads the same. With a
// `gutter`, the blocks must stand more than that many pixels apart.
bool hasColumns(const QList<LayoutBlock> &blocks, int gutter = 0);

// Whether columns can be in the grey image at all: a blank stripe a few pixels wide runs down
// the whole image between two parts with ink. Text in one column has none (its lines are ink
// from the left margin on), so the layout analysis is spared there.
bool mayHaveColumns(const QImage &grey);

// The lines in reading order: the engine's blocks in the engine's order (it follows the
// columns of a page), and inside each block the lines top to bottom, lines beside each
// other (each one's middle inside the other's height) left to right. Lines are never
// sorted across blocks: two columns side by side would be read row by row.
QList<RecognizedLine> inReadingOrder(std::vector<BlockLine> lines);

// The middle height of the lines (there is at least one).
double medianLineHeight(const QList<RecognizedLine> &lines);

// The text of `piece`, characters of `line` left to right, a space before each one that begins
// a word. The Korean model now and then takes each syllable of a word for a word of its own
// ("웨 일 스 어" for "웨일스어"): between two Hangul syllables a word begins only where the blank
// between them is clearly wider than the blank between the syllables of a word in `line` (its
// letter spacing); Korean writes a space between words, a quarter of a syllable wide and more.
QString wordsOf(const QList<RecognizedGlyph> &piece, const QList<RecognizedGlyph> &line);

// The lines' texts in one line, for the trace.
QString allText(const QList<RecognizedLine> &lines);

// VISTREL_OCR_TRACE=1 prints each pass: which engine, how long, how sure.
bool tracing();

// Calls `each(i)` for every i below `count` on up to `workers` threads at once (the caller's
// among them), each thread taking the next i left, and returns when all are done.
void onWorkers(qsizetype count, int workers, const std::function<void(qsizetype)> &each);

// Reads one line cut out of the grey image, as a single line of text.
using LineReader = std::function<Pass(const QImage &line)>;

// The page layout sometimes takes the start of a line (or a piece in its middle) for
// something else than text and leaves it out: the line comes back without its first
// characters, or in two pieces with a gap. Ink beside a line that no line covers is the
// sign; that row is read again as one line, from the ink on, and replaces the pieces when it
// reads more, as surely. With several `workers`, `readLine` is called from as many threads at
// once.
void keepLinesWhole(const LineReader &readLine, const QString &set, const QImage &grey,
                    int background, double scale, QList<RecognizedLine> &lines, int workers = 1);

// Reads a piece of the grey image that no line covers: as one line, or as a block of several
// lines when the piece is taller than one.
using PieceReader = std::function<Pass(const QImage &piece, bool severalLines)>;

// Every band of ink ends up in a line: the page layout sometimes leaves a whole line out,
// without a word. Ink that no line covers, in bands about as tall as the lines read (taller
// ones are pictures, lower ones rules and specks) and apart from the lines beside it (ink
// right beside a line is keepLinesWhole's), is read again on its own and goes in its place
// in the reading order: after the last line above it that shares its columns. With several
// `workers`, `readPiece` is called from as many threads at once. `found` gets each line kept as
// soon as its piece is read (on the thread that read it), before it goes in its place.
void keepEveryInkLine(const PieceReader &readPiece, const QString &set, const QImage &grey,
                      int background, double scale, QList<RecognizedLine> &lines, int workers = 1,
                      const std::function<void(const RecognizedLine &)> &found = {});

// Keeps the paragraph breaks that a reader sees: a line keeps `startsParagraph` (the engine
// began a paragraph or a block there) only where it follows the line before it in reading
// order further down the same column, with a blank line's room between the two. A new
// column, or a paragraph that the engine found without a gap, is no break.
void keepParagraphBreaks(QList<RecognizedLine> &lines);

} // namespace vistrel::tess
