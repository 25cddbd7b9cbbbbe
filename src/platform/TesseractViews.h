#pragma once

#include "platform/TesseractLines.h"
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QStringList>

#include <vector>

// Views side by side in one selection (a Korean window beside an English one, a Japanese list
// beside a Korean one): each is read with the model of its own script.
namespace vistrel::tess {

// A view: the columns of the grey image from `left` to `right` (inclusive).
struct View {
    int left = 0;
    int right = 0;
};

// The views of the grey image: its parts with ink that blank stripes at least `gutter` pixels
// wide, running down the whole image, set apart, left to right. One view (or none, on a blank
// image) where no such stripe runs down it.
QList<View> viewsOf(const QImage &grey, int background, int gutter);

// The view each line lies in (boxes in the image's pixels, the views in those of the grey
// image, which is `scale` times as large); -1 for a line that reaches over a gutter into the
// next view (the engine joined the lines of two views).
std::vector<qsizetype> viewOfEachLine(const QList<RecognizedLine> &lines, const QList<View> &views,
                                      double scale);

// How sure the engine was of the lines of a view, character by character (0…1): of each line,
// the less of its confidence and that of its characters.
double viewConfidence(const QList<RecognizedLine> &lines);

// Whether the lines of one view, read by the group `set`, may be in another script: the group
// was unsure of them (a model reading another script writes characters of its own, without
// confidence). A Japanese or Korean view of Latin text alone is no doubt: its Latin is read
// again with the Latin model anyway.
bool doubtfulView(const QString &set, const QList<RecognizedLine> &lines);

// The view cut out of the grey image with `margin` pixels beside it on either side (as far as
// the image reaches), its runs of ink down at least `longStroke` pixels long painted over with
// the background: the frame of a view or the bar between two windows beside its lines, of which
// the engine reads marks before the lines ("‘%s: out of memory").
QImage viewImage(const QImage &grey, int background, const View &view, int margin, int longStroke);

// Every group's reading of the sample (`passes[i]`) cut down to the lines of each view: line k of
// the sample lies at `places[k]` in the sample's pixels and in view `viewOfLine[k]` of the image
// (-1 for a line over a gutter, which counts for no view). For each view, a reading by each group
// of that view's lines alone, with the confidence, the characters read with confidence and the
// doubt of its Han characters taken from them.
std::vector<std::vector<Pass>> passesByView(const std::vector<Pass> &passes,
                                            const QList<QRect> &places,
                                            const std::vector<qsizetype> &viewOfLine,
                                            qsizetype views);

// Which group reads each view where views of different scripts stand side by side (`byView`, as
// passesByView gives it, the groups in the order of `sets`): each view's lines of the sample are
// read surely, in its own script, by the group chooseGroup gives the view, and the views do not
// all get the same group. Empty where one group is to read the image: one view, a view with no
// line in the sample or no group sure of it, two Chinese scripts the view's sample does not tell
// apart clearly, or the same group everywhere.
std::vector<qsizetype> groupsOfViews(const QStringList &sets,
                                     const std::vector<std::vector<Pass>> &byView);

} // namespace vistrel::tess
