#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QTextLayout;

namespace vistrel {

// Where the caret and the selection of a typed annotation text go, matched to the way the
// annotation draws its text (TextRender): one line per line break, lines one line height
// apart, glyph advances at the font's design size. Coordinates are points in the text
// block with the origin at its top left and y down. Main thread only.
class TextCaretLayout {
public:
    // `font` carries its design size in pointSizeF(), as the annotation's font does.
    TextCaretLayout(const QString &text, const QFont &font);
    ~TextCaretLayout();
    TextCaretLayout(const TextCaretLayout &) = delete;
    TextCaretLayout &operator=(const TextCaretLayout &) = delete;

    const QString &text() const { return text_; }
    int lineCount() const { return int(lines_.size()); }
    qreal lineHeight() const { return lineHeight_; }
    // The line that holds a position, and the first position of a line.
    int lineOf(int position) const;
    int lineStart(int line) const;

    // The caret in front of a position: its line's glyph height, `width` wide.
    QRectF caretRect(int position, qreal width) const;
    // The x of a position in its line.
    qreal xOf(int position) const;
    // The bands that cover the text between two positions, one per line touched; a line
    // break inside the range shows as a short band at the end of its line.
    QList<QRectF> rangeRects(int from, int to) const;
    // The position nearest to a point (a point above or below the text takes the first or
    // last line).
    int positionAt(QPointF p) const;
    // The position on the line above or below at the same x, or nothing past the ends.
    int positionOnLine(int line, qreal x) const;

private:
    struct Line {
        int start = 0;
        int length = 0;
        std::unique_ptr<QTextLayout> shaped;
    };

    QString text_;
    QList<std::shared_ptr<Line>> lines_;
    qreal scale_ = 1; // design points per shaping pixel
    qreal lineHeight_ = 0;
    qreal glyphTop_ = 0;    // from the line's top
    qreal glyphHeight_ = 0; // ascender − descender
};

} // namespace vistrel
