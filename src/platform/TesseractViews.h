#pragma once

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>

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

} // namespace vistrel::tess
