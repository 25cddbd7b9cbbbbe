/*
 * Shapes every line of a text once, at a large fixed pixel size, and answers caret and selection
 * questions from the result. The constructor splits the text at line breaks and records where each
 * piece starts; the queries pick a line by that start and ask its shaped layout for an x or a
 * column. Layout values are multiplied by scale_ to become points, and an incoming x is divided by
 * it. The text cannot be changed afterwards, so an edited text needs a new object.
 */
#include "overlayopts/TextCaretLayout.h"

#include "annotate/TextRender.h"

#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

// The annotation text is shaped at this pixel size and scaled down (TextRender does the
// same), so advances here equal the drawn ones.
constexpr qreal kShapingSize = 512;

} // namespace

TextCaretLayout::TextCaretLayout(const QString &text, const QFont &font) : text_(text)
{
    // pointSizeF() is -1 for a font sized in pixels, and the scale then assumes 12 points: 12 /
    // 512 = 0.0234375.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    scale_ = size / kShapingSize;
    lineHeight_ = TextRender::lineHeight(font);
    glyphHeight_ = TextRender::ascender(font) - TextRender::descender(font);
    glyphTop_ = 0;

    QFont big = font;
    big.setPixelSize(int(kShapingSize));
    big.setHintingPreference(QFont::PreferNoHinting);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);

    int start = 0;
    // Empty pieces are kept, so an empty text still has one line and a trailing break gives the
    // caret an empty last line.
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        auto line = std::make_shared<Line>();
        line->start = start;
        line->length = int(piece.size());
        line->shaped = std::make_unique<QTextLayout>(piece, big);
        line->shaped->setTextOption(option);
        line->shaped->beginLayout();
        QTextLine shapedLine = line->shaped->createLine();
        if (shapedLine.isValid())
            shapedLine.setLineWidth(1e6);
        line->shaped->endLayout();
        lines_.append(line);
        // The extra 1 steps over the break, which is in no piece: "ab\ncd" gives starts 0 and 3.
        start += line->length + 1;
    }
}

TextCaretLayout::~TextCaretLayout() = default;

int TextCaretLayout::lineOf(int position) const
{
    for (int i = int(lines_.size()) - 1; i > 0; --i) {
        if (position >= lines_[i]->start)
            return i;
    }
    return 0;
}

int TextCaretLayout::lineStart(int line) const
{
    if (lines_.isEmpty())
        return 0;
    return lines_[std::clamp(line, 0, int(lines_.size()) - 1)]->start;
}

qreal TextCaretLayout::xOf(int position) const
{
    if (lines_.isEmpty())
        return 0;
    const Line &line = *lines_[lineOf(position)];
    const int column = std::clamp(position - line.start, 0, line.length);
    const QTextLine shaped = line.shaped->lineCount() > 0 ? line.shaped->lineAt(0) : QTextLine();
    if (!shaped.isValid())
        return 0;
    return shaped.cursorToX(column) * scale_;
}

QRectF TextCaretLayout::caretRect(int position, qreal width) const
{
    const int line = lineOf(position);
    const qreal x = xOf(position);
    return {x - width / 2, line * lineHeight_ + glyphTop_, width, glyphHeight_};
}

QList<QRectF> TextCaretLayout::rangeRects(int from, int to) const
{
    QList<QRectF> rects;
    const int a = std::max(0, std::min(from, to));
    const int b = std::min(int(text_.size()), std::max(from, to));
    if (a >= b)
        return rects;
    for (int i = lineOf(a); i <= lineOf(b); ++i) {
        const Line &line = *lines_[i];
        const int s = std::max(a, line.start);
        const int e = std::min(b, line.start + line.length);
        if (s > e)
            continue;
        const qreal left = xOf(s);
        qreal right = xOf(e);
        // The line break itself is selected: a little band after the line's text.
        if (b > line.start + line.length)
            right += lineHeight_ * 0.3;
        if (right <= left)
            continue;
        rects.append(QRectF(left, i * lineHeight_, right - left, lineHeight_));
    }
    return rects;
}

int TextCaretLayout::positionOnLine(int line, qreal x) const
{
    if (lines_.isEmpty())
        return 0;
    const Line &l = *lines_[std::clamp(line, 0, int(lines_.size()) - 1)];
    const QTextLine shaped = l.shaped->lineCount() > 0 ? l.shaped->lineAt(0) : QTextLine();
    if (!shaped.isValid())
        return l.start;
    // The column counts from the line's own start, so that start is added back.
    const int column = shaped.xToCursor(x / scale_, QTextLine::CursorBetweenCharacters);
    return l.start + std::clamp(column, 0, l.length);
}

int TextCaretLayout::positionAt(QPointF p) const
{
    const int line = lineHeight_ > 0 ? int(std::floor(p.y() / lineHeight_)) : 0;
    return positionOnLine(std::clamp(line, 0, int(lines_.size()) - 1), p.x());
}

} // namespace vistrel
