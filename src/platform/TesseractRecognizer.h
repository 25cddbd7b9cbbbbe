#pragma once

#include "platform/TextRecognizer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace vistrel {

namespace tess {
class EnginePool;
} // namespace tess

// Text recognition with Tesseract's LSTM engines, fully on this computer.
//
// Loading every language at once makes an engine several times slower, so the languages asked
// for are grouped by script (Simplified Han with English, Traditional Han with English,
// Japanese, Korean, Cyrillic with English, Latin) and one group reads the image. The script is
// chosen on a sample of the text itself: a few of the lines that the page layout finds in the
// whole selection, spread from its first line to its last and set one under the other, so that
// frames, title bars and other views around the text do not sway the choice and the same text
// gets the same group at every margin. Every group reads the sample, side by side on threads of
// their own: the first group (in the order of the languages) that is sure of it (mean
// confidence 80 or more) in its own script reads the image; when none is, the group that read
// the most characters with confidence wins. Chinese text is a fifth Han characters or more (a
// Chinese model reads English with a Han character for a mark now and then). Between Simplified
// and Traditional Chinese, the script of the Han text reads, whatever the desktop's language:
// where the two models read a character in its two forms (or misread one only the other script
// writes so), the one that is the surer one more often, or, where few such characters are read,
// the one that doubts its Han characters clearly less (each model reads the other script too,
// in characters of its own; codes, digits and Latin words count for nothing). Where the sample
// does not tell them apart clearly (a table of codes and numbers with few names), the Han
// characters of the lines read that hold such characters are read at twice the size by both
// models too, while the other model reads the whole image in case they give it the text; only
// where the text tells nothing does the one first in the languages read. Latin text on a Japanese
// or Korean screen (a view of English beside a Japanese one, or words and format strings set apart
// by spaces inside the lines) is read again with the Latin model, which reads it much better.
// Images that are small enough are their own sample. Text whose lines are smaller than the
// engine reads well (under 10 pixels) is enlarged to twice its size; larger text is never
// scaled. Text in columns keeps the blocks (columns) of the automatic page layout in their
// order; other text is read as one column of lines. Where blank stripes down the whole
// selection set views apart (windows side by side, the columns of a page) and the sample's lines
// of each view are read surely by a group of the view's own script, not the same for all, each
// view is read by its group alone, two at once: a Korean view beside an English or a Japanese
// one is read with the Korean model. Otherwise a view that the chosen group read without
// confidence (another script, in characters of its own) is read again by every group, and the
// one that reads it best gives its lines; a table's columns are no such views. Lines that the
// engine joined across the gap between two views are read again view by view. A table comes back
// row by row, the cells of a row on one line, a tab between two (tess::joinTableRows); a column of
// codes in Latin letters in a Japanese or Korean table is read with the Latin model. Columns of
// running text are no table. Ink that no line covers is read again on its own, so no line is left
// out, and a blank line between paragraphs is kept.
//
// Engines are made on the thread that first needs them, kept after use and lent to one thread
// at a time; the page layout, which does not depend on the model, is found by the first one
// ready; each runs single-threaded (several readings run side by side instead). Engines
// left idle for the quiet time are let go (they take tens of megabytes each), as they are at
// once when the system is short of memory; the next recognition makes them again.
class TesseractRecognizer : public TextRecognizer {
public:
    // `dataPath`: the folder holding the "*.traineddata" files; empty for the system's
    // (TESSDATA_PREFIX, else Debian's folder).
    // `quietTime`: how long idle engines are kept after the last use.
    explicit TesseractRecognizer(const QString &dataPath = {},
                                 std::chrono::milliseconds quietTime = std::chrono::seconds(60));
    ~TesseractRecognizer() override;

    Recognition recognize(const QImage &image, const QStringList &languages) override;

    QString dataPath() const;

    // The engines kept warm for the next recognition.
    int idleEngines() const;
    // Lets every idle engine go now.
    void releaseIdleEngines();

    // The Tesseract language sets for BCP 47 tags, one per script group, in the order of
    // the tags' first appearance ("zh-Hans" → "chi_sim+eng", "fr-FR" → the Latin set…).
    static QStringList languageSets(const QStringList &languages);

    // Removes the spaces the engine puts between adjacent Chinese and Japanese characters
    // and punctuation; Korean keeps its spaces between words.
    static QString removeCjkSpaces(const QString &text);

private:
    // The engines, kept between recognitions and lent out for one reading at a time.
    std::unique_ptr<tess::EnginePool> pool_;
};

} // namespace vistrel
