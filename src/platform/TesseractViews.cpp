/*
 * Splits a grey image into side-by-side views at its blank vertical stripes and settles which
 * group of models reads each one. Lines and views are matched by position: viewsOf finds column
 * ranges, viewOfEachLine gives each line the index of its view, and passesByView uses such indices
 * to share out every group's reading, which groupsOfViews then judges view by view. viewConfidence
 * and doubtfulView measure how sure a finished reading is, and viewImage cuts one view out as a
 * picture of its own. The functions keep no state between calls.
 */
#include "platform/TesseractViews.h"

#include "platform/TesseractImage.h"
#include "platform/TesseractScripts.h"

#include <algorithm>
#include <cmath>

namespace vistrel::tess {

namespace {

// A view read with less confidence than this, character by character, is read again by every
// group: the Latin or the Chinese model reading Hangul, or the Japanese one, were sure of a
// fifth of it or less; views read in their own script, of 0.9 and more.
constexpr double kSureView = 0.8;
// A character read at least this surely (0…100) counts as read with confidence, as a word does in
// a whole reading.
constexpr double kConfidentGlyph = 70;

// The engine's confidence in a line's characters, 1 for a line without any.
double meanGlyphConfidence(const RecognizedLine &line)
{
    // With 1, the minimum taken in viewConfidence falls back on the line's own confidence when the
    // engine gave no characters.
    if (line.glyphs.isEmpty())
        return 1;
    double sum = 0;
    for (const RecognizedGlyph &glyph : line.glyphs)
        sum += glyph.confidence;
    return sum / double(line.glyphs.size());
}

} // namespace

QList<View> viewsOf(const QImage &grey, int background, int gutter)
{
    std::vector<bool> inked(size_t(grey.width()), false);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            if (!inked[size_t(x)] && isInk(grey, x, y, background))
                inked[size_t(x)] = true;
        }
    }
    QList<View> views;
    int blank = 0;
    for (int x = 0; x < grey.width(); ++x) {
        if (!inked[size_t(x)]) {
            ++blank;
            continue;
        }
        // Blank columns count only between two inked ones, so margins at the edges of the image
        // open no view. With a gutter of 5, ink in columns 0–9 and 15–20 has 5 blank columns
        // between and gives two views; with a gutter of 6 it gives one, 0–20.
        if (views.isEmpty() || blank >= gutter)
            views.append(View{x, x});
        views.back().right = x;
        blank = 0;
    }
    return views;
}

std::vector<qsizetype> viewOfEachLine(const QList<RecognizedLine> &lines, const QList<View> &views,
                                      double scale)
{
    std::vector<qsizetype> of;
    for (const RecognizedLine &line : lines) {
        const double left = line.box.left() * scale;
        const double right = line.box.right() * scale;
        qsizetype found = -1;
        for (qsizetype v = 0; v < views.size(); ++v) {
            // The engine's boxes reach a pixel or two past the ink.
            const double slack = 3 * scale;
            // The 1 is added because `right` is the last column inside the view. At scale 2 a box
            // from 48 to 152 becomes 96 to 304 and lies in the view 100–299, whose limits with the
            // slack are 94 and 306.
            if (left >= views[v].left - slack && right <= views[v].right + 1 + slack)
                found = v;
        }
        of.push_back(found);
    }
    return of;
}

double viewConfidence(const QList<RecognizedLine> &lines)
{
    double sure = 0;
    double characters = 0;
    for (const RecognizedLine &line : lines) {
        const double count = double(line.text.size() - line.text.count(QLatin1Char(' ')));
        // Weighting by characters other than spaces keeps a short bad line from deciding for the
        // view: 10 characters at 0.4 and 30 at 0.9 give 31 / 40 = 0.775, just under kSureView.
        sure += std::min(line.confidence, meanGlyphConfidence(line)) * count;
        characters += count;
    }
    return characters > 0 ? sure / characters : 1;
}

bool doubtfulView(const QString &set, const QList<RecognizedLine> &lines)
{
    if (lines.isEmpty())
        return false;
    const Scripts scripts = scriptsOf(lines);
    const bool cjkModel = set == QLatin1String("jpn") || set == QLatin1String("kor");
    if (cjkModel && scripts.han == 0 && scripts.kana == 0 && scripts.hangul == 0)
        return false;
    return viewConfidence(lines) < kSureView;
}

QImage viewImage(const QImage &grey, int background, const View &view, int margin, int longStroke)
{
    const int left = std::max(0, view.left - margin);
    const int right = std::min(grey.width() - 1, view.right + margin);
    // The copy has its own pixels, so the painting below leaves `grey` as it was for the other
    // views.
    QImage crop = grey.copy(left, 0, right - left + 1, grey.height());
    for (int x = 0; x < crop.width(); ++x) {
        bool inked = false;
        int y = 0;
        while (y < crop.height()) {
            if (!isInk(crop, x, y, background)) {
                ++y;
                continue;
            }
            int end = y;
            while (end < crop.height() && isInk(crop, x, end, background))
                ++end;
            // Only the long run itself goes: shorter runs in the same column stay and mark it as
            // inked, which spares the column from the wipe below.
            if (end - y >= std::max(1, longStroke)) {
                for (int row = y; row < end; ++row)
                    crop.scanLine(row)[x] = uchar(background);
            } else {
                inked = true;
            }
            y = end;
        }
        // A column without ink, the faint grey of a frame's shade in it too.
        if (!inked) {
            for (int row = 0; row < crop.height(); ++row)
                crop.scanLine(row)[x] = uchar(background);
        }
    }
    return crop;
}

std::vector<std::vector<Pass>> passesByView(const std::vector<Pass> &passes,
                                            const QList<QRect> &places,
                                            const std::vector<qsizetype> &viewOfLine,
                                            qsizetype views)
{
    // The view of the sample's line whose rows hold the middle of a line read.
    const auto viewAt = [&](const RecognizedLine &line) -> qsizetype {
        const double middle = line.box.center().y();
        for (qsizetype k = 0; k < places.size() && size_t(k) < viewOfLine.size(); ++k) {
            // QRect::bottom() is the last row inside the rectangle, hence the 1. The first place
            // that fits wins, and its index k must mean the same line in `places` and
            // `viewOfLine`.
            if (middle >= places[k].top() && middle <= places[k].bottom() + 1)
                return viewOfLine[size_t(k)];
        }
        return -1;
    };
    // The order of indices turns round here, view first and then group. Each view keeps a slot for
    // every group, even one that read nothing in it, so that a group's index still fits `sets`.
    std::vector<std::vector<Pass>> byView(size_t(views), std::vector<Pass>(passes.size()));
    for (size_t i = 0; i < passes.size(); ++i) {
        std::vector<double> weighed(size_t(views), 0);
        std::vector<double> characters(size_t(views), 0);
        for (const RecognizedLine &line : passes[i].lines) {
            const qsizetype v = viewAt(line);
            if (v < 0 || v >= views)
                continue;
            Pass &pass = byView[size_t(v)][i];
            pass.lines.append(line);
            const double count = double(line.text.size() - line.text.count(QLatin1Char(' ')));
            weighed[size_t(v)] += line.confidence * count;
            characters[size_t(v)] += count;
            for (const RecognizedGlyph &glyph : line.glyphs) {
                // Glyph confidences run from 0 to 1, the threshold from 0 to 100.
                if (glyph.confidence * 100 >= kConfidentGlyph)
                    pass.confidentCharacters += int(glyph.text.toUcs4().size());
                if (isHan(glyph.text))
                    pass.doubt += 1 - glyph.confidence;
            }
        }
        // Runs after all lines are shared out, since the mean needs the full sums: 10 characters
        // at 0.9 and 20 at 0.6 give 21 / 30, stored as 70. A view without characters gets 0.
        for (qsizetype v = 0; v < views; ++v) {
            Pass &pass = byView[size_t(v)][i];
            pass.ok = passes[i].ok;
            pass.error = passes[i].error;
            pass.confidence =
                characters[size_t(v)] > 0
                    ? int(std::lround(100 * weighed[size_t(v)] / characters[size_t(v)]))
                    : 0;
        }
    }
    return byView;
}

std::vector<qsizetype> groupsOfViews(const QStringList &sets,
                                     const std::vector<std::vector<Pass>> &byView)
{
    if (byView.size() < 2)
        return {};
    std::vector<qsizetype> groups;
    for (const std::vector<Pass> &passes : byView) {
        const qsizetype at = chooseGroup(sets, passes);
        // The test for a negative index must come first, as `at` is used as an index right after
        // it. One view that fails gives up the split for the whole image, not just for itself.
        if (at < 0 || passes[size_t(at)].lines.isEmpty() || !sureOf(sets[at], passes[size_t(at)]))
            return {};
        if (sets[at].startsWith(QLatin1String("chi_")) && !hanScriptsClear(sets, passes))
            return {};
        groups.push_back(at);
    }
    // Compares the names of the sets, not their indices. front() has an element here, because at
    // least two views got this far.
    if (std::all_of(groups.begin(), groups.end(),
                    [&](qsizetype group) { return sets[group] == sets[groups.front()]; }))
        return {};
    return groups;
}

} // namespace vistrel::tess
