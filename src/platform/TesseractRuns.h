#pragma once

#include "platform/TesseractLines.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <functional>

// Latin text among Japanese or Korean text, read with the Latin model: the Japanese and Korean
// models read Latin letters, digits and marks badly ("96s" for "%s", "介9%d" for "fd %d",
// ".400546807" for "AppStream"), and a view of English text beside a Japanese one comes back
// misspelt ("(unknown subjec9").
namespace vistrel::tess {

// Whether a character is of a script the Latin model does not read: Han, kana, Hangul, and the
// punctuation and full-width forms of Chinese, Japanese and Korean text.
bool isCjkCharacter(char32_t c);

// Characters `first` to `last` (inclusive) of line `line`'s glyphs, Latin text to read with the
// Latin model; a whole line (all its glyphs, or a line without glyphs) when `whole` is set.
struct LatinRun {
    qsizetype line = 0;
    qsizetype first = 0;
    qsizetype last = 0;
    bool whole = false;
};

// The Latin text of lines read by a Japanese or Korean model: a line with no Japanese or Korean
// character is Latin as a whole (a view of English text beside a Japanese one); in other lines,
// each run of characters of no such script with a letter or a digit in it ("%s:", "fd %d",
// "AppStream") that spaces or the line's ends set apart; a gap as wide as between two cells
// of a table ends a run. Runs of marks alone ("(", "-") and
// runs that touch their neighbours ("コード9%dで") are left as they are.
QList<LatinRun> latinRuns(const QList<RecognizedLine> &lines);

// The characters the Latin model read in run `run` of `line` (`read`, in the line's pixels), less
// those that lie nearer a Chinese, Japanese or Korean character of the line's first reading
// than the run, and the letters and digits wholly beside the run: a run's cut reaches over the
// ink beside it, and the Latin model reads a piece of a kana or a Hangul letter there as a
// letter of its own ("ル" as "L"). A run read again replaces Latin text only; a whole Latin line
// keeps every character read.
QList<RecognizedGlyph> withinRun(const RecognizedLine &line, const LatinRun &run,
                                 const QList<RecognizedGlyph> &read);

// Reads one image holding several pieces of text one under the other, as a block of lines.
using BlockReader = std::function<Pass(const QImage &block)>;

// Reads the Latin runs again with the Latin model, all at once: each run is cut out of the grey
// image (which is `scale` times as large as the lines' boxes) at the spaces around it (a line of
// Latin text alone whole), the pieces are set one under the other on the background, at twice
// the size where they are small, and `read` reads them in one go. Each run takes what the Latin
// model read in its piece; a run where it read nothing keeps its text.
void readLatinRunsAgain(const BlockReader &read, const QImage &grey, int background, double scale,
                        QList<RecognizedLine> &lines);

// Reads lines `which` again with the Latin model, each whole (the cells of a table's column of
// codes that a Japanese or Korean model read as Hangul or kana); a line takes what the Latin
// model read where it was at least `sure` of it (0…1) and surer than the line's confidence.
void readAsLatin(const BlockReader &read, const QImage &grey, int background, double scale,
                 QList<RecognizedLine> &lines, const QList<qsizetype> &which, double sure);

} // namespace vistrel::tess
