#pragma once

#include "layers/LayerServices.h"
#include "platform/OpenCvForegroundSegmenter.h"
#include "platform/TextRecognizer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>

#include <memory>
#include <mutex>

namespace vistrel::test {

// Shapes on a plain background, the largest first, with their places.
struct ShapeScene {
    QImage image;
    QList<QRect> shapes;
};

// `count` filled rectangles of falling size in distinct colours on a light background,
// laid out in a grid of the image, each well apart from the others.
inline ShapeScene shapeScene(QSize size, int count)
{
    ShapeScene scene;
    scene.image = QImage(size, QImage::Format_RGB32);
    scene.image.fill(QColor(236, 238, 240));
    QPainter painter(&scene.image);
    const int columns = 4, rows = (count + columns - 1) / columns;
    const int cellW = size.width() / columns, cellH = size.height() / std::max(rows, 2);
    const QColor colours[] = {QColor(200, 40, 40),  QColor(40, 70, 190),  QColor(30, 150, 60),
                              QColor(230, 140, 20), QColor(120, 40, 160), QColor(20, 140, 150),
                              QColor(60, 60, 60),   QColor(180, 60, 120)};
    for (int i = 0; i < count; ++i) {
        const double shrink = 0.8 - 0.06 * i;
        const QSize shape(int(cellW * shrink), int(cellH * shrink));
        const QPoint cell((i % columns) * cellW, (i / columns) * cellH);
        const QRect r(cell + QPoint((cellW - shape.width()) / 2, (cellH - shape.height()) / 2),
                      shape);
        painter.fillRect(r, colours[i % 8]);
        scene.shapes.append(r);
    }
    return scene;
}

// A text recognizer that reports fixed lines (or an error), for the design split.
class FakeRecognizer : public TextRecognizer {
public:
    explicit FakeRecognizer(QList<QRectF> boxes, QString error = {})
        : boxes_(std::move(boxes)), error_(std::move(error))
    {
    }
    Recognition recognize(const QImage &image, const QStringList &languages) override
    {
        std::lock_guard lock(mutex_);
        seenSize_ = image.size();
        languages_ = languages;
        Recognition result;
        result.error = error_;
        for (const QRectF &box : boxes_)
            result.lines.append({QStringLiteral("line"), box, 0.9});
        return result;
    }
    QStringList languages() const
    {
        std::lock_guard lock(mutex_);
        return languages_;
    }

private:
    QList<QRectF> boxes_;
    QString error_;
    mutable std::mutex mutex_;
    QSize seenSize_;
    QStringList languages_;
};

// The services of a split with the built-in segmenter and the given recognizer (none by
// default).
inline LayerServices builtInServices(std::shared_ptr<TextRecognizer> recognizer = nullptr)
{
    return {std::make_shared<OpenCvForegroundSegmenter>(), std::move(recognizer)};
}

inline QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline bool isMagenta(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) < 15 && qBlue(p) > 240;
}

} // namespace vistrel::test
