/*
 * Answers questions about a label image, in which a byte is 0 for background or else an instance
 * number, and turns chosen instances into a soft mask. It also keeps the program's segmenter
 * behind a mutex, creating the OpenCV one on first use.
 */
#include "platform/ForegroundSegmenter.h"

#include "platform/OpenCvForegroundSegmenter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <mutex>

namespace vistrel {

namespace {
std::mutex sharedLock;
std::shared_ptr<ForegroundSegmenter> sharedSegmenter;
} // namespace

// count must not exceed 255: labels are single bytes, and mask() indexes a table of 256 entries
// with instance numbers.
ForegroundInstances::ForegroundInstances(QImage labels, int count, double feather)
    : labels_(std::move(labels)), count_(count), feather_(feather)
{
}

QList<int> ForegroundInstances::allInstances() const
{
    QList<int> all;
    for (int i = 1; i <= count_; ++i)
        all.append(i);
    return all;
}

int ForegroundInstances::instanceAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= labels_.width() || y >= labels_.height())
        return 0;
    return labels_.constScanLine(y)[x];
}

qsizetype ForegroundInstances::area(int instance) const
{
    // Rejecting 0 keeps the background from being counted as an instance.
    if (instance < 1 || instance > count_)
        return 0;
    qsizetype total = 0;
    for (int y = 0; y < labels_.height(); ++y) {
        const uchar *row = labels_.constScanLine(y);
        for (int x = 0; x < labels_.width(); ++x)
            total += row[x] == instance;
    }
    return total;
}

QImage ForegroundInstances::mask(const QList<int> &instances) const
{
    QImage out(labels_.size(), QImage::Format_Grayscale8);
    if (labels_.isNull())
        return out;
    // Maps each label to its mask value: for instances {2}, entry 2 becomes 255, and labels 0, 1
    // and 3 turn into 0.
    cv::Mat lut(1, 256, CV_8U, cv::Scalar(0));
    for (int instance : instances) {
        if (instance >= 1 && instance <= count_)
            lut.at<uchar>(instance) = 255;
    }
    // The labels are never written through this view.
    const cv::Mat labels(labels_.height(), labels_.width(), CV_8U,
                         const_cast<uchar *>(labels_.constBits()), size_t(labels_.bytesPerLine()));
    // A view on the pixels of `out`, so LUT and blur write straight into the result. The row
    // stride is passed because QImage pads rows to 4 bytes.
    cv::Mat mask(out.height(), out.width(), CV_8U, out.bits(), size_t(out.bytesPerLine()));
    cv::LUT(labels, lut, mask);
    // The kernel size follows from feather_. Replicating the border keeps an object that touches
    // the image edge from fading there.
    if (feather_ > 0)
        cv::GaussianBlur(mask, mask, cv::Size(0, 0), feather_, feather_, cv::BORDER_REPLICATE);
    return out;
}

std::shared_ptr<ForegroundSegmenter> ForegroundSegmenter::shared()
{
    // Callers get shared ownership, so a segmenter replaced while in use lives until they let go
    // of it.
    std::lock_guard lock(sharedLock);
    if (!sharedSegmenter)
        sharedSegmenter = std::make_shared<OpenCvForegroundSegmenter>();
    return sharedSegmenter;
}

// A null segmenter makes the next shared() create the built-in one again.
void ForegroundSegmenter::setShared(std::shared_ptr<ForegroundSegmenter> segmenter)
{
    std::lock_guard lock(sharedLock);
    sharedSegmenter = std::move(segmenter);
}

} // namespace vistrel
