#pragma once

#include <QImage>
#include <QList>
#include <QSize>

#include <memory>

namespace vistrel {

// The foreground objects found in one image: instances numbered 1, 2, … by descending area,
// and a soft mask for any set of them at the image's size.
class ForegroundInstances {
public:
    ForegroundInstances() = default;
    // labels: one byte per pixel (Format_Grayscale8), 0 for the background, else the
    // instance number; feather: the standard deviation in pixels of the soft edge.
    ForegroundInstances(QImage labels, int count, double feather);

    int count() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    // 1 … count(), ascending.
    QList<int> allInstances() const;
    QSize size() const { return labels_.size(); }
    // The instance at a pixel, 0 for the background or outside the image.
    int instanceAt(int x, int y) const;
    // Pixels of one instance before feathering.
    qsizetype area(int instance) const;

    // A soft mask (Format_Grayscale8, the image's size): 255 inside the given instances,
    // 0 elsewhere, with a feathered edge. Numbers outside 1 … count() are ignored.
    QImage mask(const QList<int> &instances) const;

private:
    QImage labels_;
    int count_ = 0;
    double feather_ = 0;
};

// Separates the foreground objects of an image (subjects, shapes, icons) from its
// background. Deterministic; blocks, so call it off the main thread; callable from several
// threads at once.
class ForegroundSegmenter {
public:
    virtual ~ForegroundSegmenter() = default;

    // No instance for an image without a separable foreground (flat or nearly flat).
    virtual ForegroundInstances segment(const QImage &image) const = 0;

    // The program's segmenter: the built-in one unless another was installed (tests).
    static std::shared_ptr<ForegroundSegmenter> shared();
    static void setShared(std::shared_ptr<ForegroundSegmenter> segmenter);
};

} // namespace vistrel
