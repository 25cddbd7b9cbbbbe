/*
 * Splits a picture into movable layers and later merges a repainted background into it. make()
 * scales the input, lets the segmenter find instances and cuts one layer per group; makeGuide()
 * then widens the union of their masks and paints the guide from it. background() relies on the
 * source and widened mask kept in the draft, so it takes the reply's pixels only where the guide
 * asked for them. Failures leave as AIError through fail(), so no half-built draft is returned.
 */
#include "layers/LayerDraft.h"

#include "ai/AIError.h"
#include "core/Localization.h"
#include "layers/LayerMasks.h"
#include "output/Output.h"
#include "platform/ForegroundSegmenter.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

// How far the repaint area reaches beyond the layers, and how soft its edge is.
constexpr int maskGrowth = 5;
constexpr double maskSoftness = 1.5;
// How many instances get a layer of their own; the rest share one.
constexpr int singleLayers = 5;
// The largest |ln| of the ratio of the horizontal and vertical scale of a returned
// background that is still stretched onto the working image.
constexpr double aspectTolerance = 0.33;

[[noreturn]] void fail(const QString &message)
{
    throw AIError(message);
}

} // namespace

QSize LayerDraft::workingSize(QSize input)
{
    // The cap of 1.0 prevents enlargement. An input of 4096 × 3000 gets s = 0.5 and becomes 2048 ×
    // 1500; one of 10000 × 2 would round down to a height of 0 and is held at 1.
    const double s = std::min(1.0, double(maxSide) / std::max(input.width(), input.height()));
    return {std::max(int(std::floor(input.width() * s)), 1),
            std::max(int(std::floor(input.height() * s)), 1)};
}

QImage LayerDraft::workingImage(const QImage &input)
{
    if (input.isNull() || input.width() < 1 || input.height() < 1)
        return {};
    const QSize size = workingSize(input.size());
    QImage working(size, QImage::Format_ARGB32_Premultiplied);
    if (working.isNull())
        return {};
    working.fill(Qt::transparent);
    QPainter painter(&working);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(QPoint(0, 0), size), input);
    painter.end();
    // A newly created image has no colour space, and painting does not carry the input's over.
    working.setColorSpace(input.colorSpace());
    return working;
}

QList<QList<int>> LayerDraft::instanceGroups(const QList<int> &instances)
{
    QList<QList<int>> groups;
    QList<int> rest;
    for (qsizetype i = 0; i < instances.size(); ++i) {
        if (i < singleLayers)
            groups.append(QList<int>{instances[i]});
        else
            rest.append(instances[i]);
    }
    // With seven instances the sixth and seventh form one last group; with five or fewer there is
    // no shared group, and an empty one must not become a layer.
    if (!rest.isEmpty())
        groups.append(rest);
    return groups;
}

void LayerDraft::requireSegmenter(const LayerServices &services)
{
    if (!services.segmenter)
        fail(L(QStringLiteral("前景识别不可用，无法拆分图层")));
}

LayerDraft LayerDraft::make(const QImage &input, const LayerServices &services)
{
    requireSegmenter(services);
    const QImage working = workingImage(input);
    if (working.isNull())
        fail(L(QStringLiteral("无法读取要拆分的图片")));
    const ForegroundInstances found = services.segmenter->segment(working);
    if (found.isEmpty())
        fail(L(QStringLiteral("没有识别到可移动的前景主体，试试主体轮廓更清晰的图片")));

    QList<LayerSubject> subjects;
    for (const QList<int> &group : instanceGroups(found.allInstances())) {
        const QImage mask = found.mask(group);
        QImage cut = LayerMasks::cutOut(working, mask);
        if (cut.isNull())
            fail(L(QStringLiteral("无法创建前景图层")));
        // The cut-out keeps the full working size, so its frame is the whole image, not the
        // instance's bounds.
        subjects.append({cut, QRectF(working.rect()), std::nullopt});
    }
    return makeGuide(working, subjects, found.mask(found.allInstances()));
}

LayerDraft LayerDraft::makeGuide(QImage source, QList<LayerSubject> subjects, const QImage &rawMask)
{
    LayerDraft draft;
    // The widened mask is used for the guide and the later blend only; the layers were already cut
    // with the raw one.
    draft.mask = LayerMasks::grow(rawMask, maskGrowth, maskSoftness);
    const QImage guide = LayerMasks::blend(QColor(255, 0, 255), source, draft.mask);
    std::optional<QByteArray> png = guide.isNull() ? std::nullopt : Output::png(guide);
    if (!png)
        fail(L(QStringLiteral("无法准备背景补全图片")));
    // Moved only now, because the guide above is still painted from the source.
    draft.source = std::move(source);
    draft.subjects = std::move(subjects);
    draft.guide = std::move(*png);
    return draft;
}

QImage LayerDraft::background(const QByteArray &reply) const
{
    const QImage returned = QImage::fromData(reply);
    if (returned.isNull())
        fail(L(QStringLiteral("无法读取 AI 返回的背景图片")));
    const double sx = double(source.width()) / returned.width();
    const double sy = double(source.height()) / returned.height();
    // The logarithm treats too wide and too tall alike. For a source of 2048 × 1536, a reply of
    // 1024 × 1024 gives ln(2 / 1.5) ≈ 0.29 and is stretched; 1024 × 1536 gives ln 2 ≈ 0.69 and is
    // refused. The negated test also refuses NaN.
    if (!(std::abs(std::log(sx / sy)) < aspectTolerance))
        fail(L(QStringLiteral("AI 返回的背景比例和原图差异太大，换一个支持原图比例的模型再试")));
    // blend() walks the images row by row together, so the reply must have exactly the source's
    // size first.
    const QImage fitted =
        returned.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage blended = LayerMasks::blend(fitted, source, mask);
    if (blended.isNull())
        fail(L(QStringLiteral("无法合成补全的背景")));
    return blended;
}

} // namespace vistrel
