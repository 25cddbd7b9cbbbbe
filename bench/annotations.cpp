// Drawing a full set of annotations, as the overlay does on every redraw of its
// annotation view and as the final render does once.

#include "annotate/Annotation.h"
#include "annotate/Fonts.h"
#include "annotate/TextRender.h"
#include "gfx/Context.h"
#include "gfx/Pixels.h"
#include "support/BenchMain.h"

#include <QGuiApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace vistrel;

namespace {

// Annotation coordinates are in points, bitmaps in pixels. This factor links the two, sizing the
// screenshot here and the context in drawAll, so both must use the same value.
constexpr qreal scale = 2;          // a HiDPI display
constexpr QSizeF points(1280, 800); // 2560 × 1600 pixels

QImage screenshot()
{
    QImage shot(int(points.width() * scale), int(points.height() * scale),
                QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < shot.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(shot.scanLine(y));
        // The red and green ramps and the XOR pattern in blue leave hardly any flat areas to
        // pixellate. Halfway across, red is 1280 * 255 / 2560 = 127. qRgb sets alpha to 255, so
        // the values are valid premultiplied pixels as they stand.
        for (int x = 0; x < shot.width(); ++x)
            row[x] = qRgb(x * 255 / shot.width(), y * 255 / shot.height(), (x ^ y) & 0xff);
    }
    return shot;
}

// 200 annotations of every kind, spread over the screen, always the same.
std::vector<AnnotationRef> annotations()
{
    // The fixed seed repeats the same positions in every run. Each annotation draws exactly one
    // position, so an extra call to at() would move all the annotations after it and make older
    // timings hard to compare.
    QRandomGenerator random(2024);
    auto at = [&] {
        // x stays below 1080 and y below 720. A shape is at most 60 + 139 points wide, so it still
        // ends inside the 1280 points of the screen.
        return QPointF(40 + random.bounded(points.width() - 240),
                       40 + random.bounded(points.height() - 120));
    };
    const QList<QColor> &colors = Palette::colors();
    std::vector<AnnotationRef> list;
    const TextStyle textStyles[] = {TextStyle::bold, TextStyle::whiteStroke, TextStyle::label};
    const Tool shapes[] = {Tool::rect, Tool::ellipse, Tool::diamond, Tool::line};
    for (int i = 0; i < 200; ++i) {
        const QColor color = colors[i % colors.size()];
        // The last digit of i sets the mix: of ten annotations three are shapes, two arrows, two
        // pen strokes, two texts and one a number. Index 0 becomes the mosaic, which leaves 59
        // shapes in 200.
        const int kind = i % 10;
        AnnotationRef a;
        // There is a single mosaic stroke, first in the list, so drawAll paints all the others
        // over it.
        if (i == 0) {
            a = Annotation::make(Tool::mosaic, color, 24);
            const QPointF p = at();
            for (int k = 0; k < 40; ++k)
                a->points.append(p + QPointF(k * 6, 20 * std::sin(k / 5.0)));
        } else if (kind < 3) {
            a = Annotation::make(shapes[i % 4], color, Palette::lineWidths()[i % 3]);
            const QPointF p = at();
            a->points = {p, p + QPointF(60 + i % 140, 40 + i % 90)};
            a->fill = i % 3;
            // i % 4 also picks the shape, so within this branch it is the rectangles that are
            // sketched.
            a->sketch = i % 4 == 0;
            // Here i ends in 0, 1 or 2, so the ones ending in 0 are translucent.
            a->opacity = i % 5 == 0 ? 0.6 : 1;
        } else if (kind < 5) {
            a = Annotation::make(Tool::arrow, color, Palette::lineWidths()[i % 3]);
            const QPointF p = at();
            a->points = {p, p + QPointF(120, -50 + i % 100)};
            a->arrowHead = allArrowHeads[i % allArrowHeads.size()];
            a->sketch = i % 6 == 0;
        } else if (kind < 7) {
            a = Annotation::make(Tool::pen, color, Palette::lineWidths()[i % 3]);
            const QPointF p = at();
            // Adding i to the phase gives the strokes different curves, so no two share the same
            // point offsets.
            for (int k = 0; k < 60; ++k)
                a->points.append(p + QPointF(k * 3, 15 * std::sin(k / 4.0 + i)));
            a->sketch = i % 3 == 0;
        } else if (kind < 9) {
            a = Annotation::make(Tool::text, color, 4);
            // Endings 7 and 8 alternate between Chinese and Latin text, and the number makes all
            // 40 strings different.
            a->text = i % 2 ? QStringLiteral("标注 %1").arg(i) : QStringLiteral("Note %1").arg(i);
            a->style = textStyles[i % 3];
            // The lower bound of 1 avoids a division by zero when no font is listed; the index is
            // then 0.
            a->fontIndex = i % std::max<qsizetype>(Fonts::all().size(), 1);
            a->fontSize = Palette::textSizes()[i % 4];
            a->points = {at() + QPointF(0, 60)};
        } else {
            a = Annotation::make(Tool::number, color, Palette::numberRadius()[i % 3]);
            // i ends in 9 here, so 9, 19 … 199 give the numbers 0 to 19.
            a->number = i / 10;
            a->numberStyle = allNumberStyles[i % allNumberStyles.size()];
            a->points = {at()};
        }
        list.push_back(a);
    }
    return list;
}

void drawAll(QImage &target, const std::vector<AnnotationRef> &list, const QImage &mosaic)
{
    // Without clearing, translucent annotations would build up from one redraw to the next. The
    // fill is part of the timed work.
    target.fill(Qt::transparent);
    gfx::Context ctx(target, scale);
    ctx.setImageSmoothing(true);
    for (const AnnotationRef &a : list)
        a->draw(ctx, &mosaic, QRectF(QPointF(), points));
}

void ColdTextCache(benchmark::State &state)
{
    const QImage mosaic = gfx::pixellate(screenshot(), 20);
    QImage target(mosaic.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        // A cold draw needs both steps: an empty layout cache and new annotations, since old ones
        // could bring along what they had already drawn.
        TextRender::clearLayoutCache();
        const std::vector<AnnotationRef> list = annotations(); // no text bitmaps yet
        state.ResumeTiming();
        drawAll(target, list, mosaic);
    }
}
BENCHMARK(ColdTextCache)->Unit(benchmark::kMillisecond);

void WarmTextCache(benchmark::State &state)
{
    const QImage mosaic = gfx::pixellate(screenshot(), 20);
    QImage target(mosaic.size(), QImage::Format_ARGB32_Premultiplied);
    const std::vector<AnnotationRef> list = annotations();
    // This untimed draw fills the caches, and the same list is kept for the loop so that they
    // still apply.
    drawAll(target, list, mosaic);
    for (auto _ : state)
        drawAll(target, list, mosaic);
}
BENCHMARK(WarmTextCache)->Unit(benchmark::kMillisecond);

// One keystroke into a 20-character line of outlined text: the annotation shows a string
// it has never drawn, at the default size on a HiDPI display.
void TypingOutlinedText(benchmark::State &state)
{
    const auto style = TextStyle(state.range(0));
    Annotation a(Tool::text, Palette::colors()[2], 4, 1);
    a.style = style;
    a.fontSize = 26;
    a.points = {QPointF(100, 400)};
    QImage target(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    // These 19 characters and one digit make 20; the line grows to 21 from the tenth string on.
    const QString line = QStringLiteral("Revenue grew in Q3 ");
    int typed = 0;
    for (auto _ : state) {
        // Every string differs from all before it, as the text grows and shrinks while
        // typing, so no cached layout or bitmap can serve it.
        a.text = line + QString::number(typed++);
        // The target is not cleared between strings, so no fill is timed. At scale 2 the text's
        // point (100, 400) falls on pixel (200, 800).
        gfx::Context ctx(target, scale);
        a.draw(ctx);
    }
    state.SetLabel(name(style).toStdString());
}
BENCHMARK(TypingOutlinedText)
    ->Arg(int(TextStyle::bold))
    ->Arg(int(TextStyle::whiteStroke))
    ->Arg(int(TextStyle::plain))
    ->Unit(benchmark::kMillisecond);

void MosaicCopy(benchmark::State &state)
{
    const QImage shot = screenshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(gfx::pixellate(shot, 20));
}
BENCHMARK(MosaicCopy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Passed as a callback because main creates no application object, which Qt's font database
    // needs. The fonts must be registered before annotations() runs, as it spreads the texts over
    // however many Fonts::all() lists.
    return vistrel::bench::runPaintingBenchmarks(argc, argv, [] { Fonts::registerBundled(); });
}
