#include "platform/TesseractViews.h"

#include "platform/TesseractImage.h"
#include "platform/TesseractScripts.h"

#include <algorithm>

namespace vistrel::tess {

namespace {

// A view read with less confidence than this, character by character, is read again by every
// group: the Latin or the Chinese model reading Hangul, or the Japanese one, were sure of a
// fifth of it or less; views read in their own script, of 0.9 and more.
constexpr double kSureView = 0.8;

// The engine's confidence in a line's characters, 1 for a line without any.
double meanGlyphConfidence(const RecognizedLine &line)
{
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

} // namespace vistrel::tess
