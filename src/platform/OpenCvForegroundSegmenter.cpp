#include "platform/OpenCvForegroundSegmenter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace vistrel {

namespace {

// Instances are stored one byte per pixel.
constexpr int maxInstances = 255;
// The longest side the analysis works at; larger inputs are analysed shrunk and the labels
// scaled back.
constexpr int analysisSide = 2048;

struct Sample {
    float u, v;             // position, 0…1 across the image
    std::array<float, 3> c; // red, green, blue
};

// The background as a colour plane over the image: colour = a + bu·u + bv·v per channel.
struct Plane {
    std::array<double, 3> a{}, bu{}, bv{};

    double at(int channel, double u, double v) const
    {
        return a[size_t(channel)] + bu[size_t(channel)] * u + bv[size_t(channel)] * v;
    }
    double residual(const Sample &s) const
    {
        double worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(double(s.c[size_t(c)]) - at(c, s.u, s.v)));
        return worst;
    }
};

// The pixels of a band along the four edges (each pixel once).
std::vector<Sample> borderSamples(const cv::Mat &rgb)
{
    const int w = rgb.cols, h = rgb.rows;
    const int band = std::clamp(std::min(w, h) / 64, 1, 4);
    // Long edges of big images are thinned out: a few tens of thousands of samples are enough.
    const int step = std::max(1, (w + h) / 4096);
    std::vector<Sample> samples;
    auto add = [&](int x, int y) {
        const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x);
        samples.push_back({float(x + 0.5) / float(w),
                           float(y + 0.5) / float(h),
                           {float(p[0]), float(p[1]), float(p[2])}});
    };
    for (int y = 0; y < h; ++y) {
        const bool edgeRow = y < band || y >= h - band;
        if (edgeRow) {
            for (int x = 0; x < w; x += step)
                add(x, y);
        } else if (y % step == 0) {
            for (int x = 0; x < std::min(band, w); ++x)
                add(x, y);
            for (int x = std::max(band, w - band); x < w; ++x)
                add(x, y);
        }
    }
    return samples;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Least squares over the chosen samples; a constant colour when the plane is undetermined.
Plane fitPlane(const std::vector<Sample> &samples, const std::vector<bool> &use)
{
    cv::Matx33d normal = cv::Matx33d::zeros();
    std::array<cv::Vec3d, 3> rhs{};
    double n = 0;
    std::array<double, 3> sum{};
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!use[i])
            continue;
        const Sample &s = samples[i];
        const cv::Vec3d row(1.0, s.u, s.v);
        normal += row * row.t();
        for (size_t c = 0; c < 3; ++c) {
            rhs[c] += row * double(s.c[c]);
            sum[c] += s.c[c];
        }
        n += 1;
    }
    Plane plane;
    if (n == 0)
        return plane;
    for (size_t c = 0; c < 3; ++c)
        plane.a[c] = sum[c] / n;
    if (n < 8 || std::abs(cv::determinant(normal)) < 1e-9)
        return plane;
    for (size_t c = 0; c < 3; ++c) {
        cv::Vec3d solution;
        if (!cv::solve(normal, rhs[c], solution, cv::DECOMP_SVD))
            return plane;
        plane.a[c] = solution[0];
        plane.bu[c] = solution[1];
        plane.bv[c] = solution[2];
    }
    return plane;
}

struct Background {
    Plane plane;
    double noise = 0;   // the typical deviation of a background pixel from the plane
    double uniform = 1; // the share of the border that the plane explains
};

// Below this share of explained border pixels the border is no plain background (a photo
// of a scene, or an object that fills the frame).
constexpr double plainBorder = 0.6;
constexpr double explained = 16;

// The border's dominant colour first (per-channel median), then a plane through the
// border pixels near it, refitted once without the pixels it explains badly: objects that
// touch the border do not pull the background towards their colour.
Background estimateBackground(const cv::Mat &rgb)
{
    const std::vector<Sample> samples = borderSamples(rgb);
    Plane plane;
    for (size_t c = 0; c < 3; ++c) {
        std::vector<double> values;
        values.reserve(samples.size());
        for (const Sample &s : samples)
            values.push_back(s.c[c]);
        plane.a[c] = median(std::move(values));
    }
    std::vector<bool> use(samples.size());
    for (const double limit : {32.0, explained}) {
        for (size_t i = 0; i < samples.size(); ++i)
            use[i] = plane.residual(samples[i]) <= limit;
        plane = fitPlane(samples, use);
    }
    std::vector<double> residuals;
    residuals.reserve(samples.size());
    size_t inside = 0;
    for (const Sample &s : samples) {
        residuals.push_back(plane.residual(s));
        inside += residuals.back() <= explained;
    }
    const double share = samples.empty() ? 1.0 : double(inside) / double(samples.size());
    return {plane, median(std::move(residuals)), share};
}

// 255 where a pixel's largest channel difference to the background exceeds the threshold.
cv::Mat foregroundPixels(const cv::Mat &rgb, const Background &background, double threshold)
{
    cv::Mat fg(rgb.rows, rgb.cols, CV_8U);
    const Plane &p = background.plane;
    const double du = 1.0 / rgb.cols;
    for (int y = 0; y < rgb.rows; ++y) {
        const double v = (y + 0.5) / rgb.rows;
        std::array<double, 3> start{}, step{};
        for (int c = 0; c < 3; ++c) {
            start[size_t(c)] = p.at(c, 0.5 * du, v);
            step[size_t(c)] = p.bu[size_t(c)] * du;
        }
        const cv::Vec3b *in = rgb.ptr<cv::Vec3b>(y);
        uchar *out = fg.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols; ++x) {
            double worst = 0;
            for (int c = 0; c < 3; ++c)
                worst =
                    std::max(worst, std::abs(in[x][c] - (start[size_t(c)] + step[size_t(c)] * x)));
            out[x] = worst > threshold ? 255 : 0;
        }
    }
    return fg;
}

// Fills every background region that the image's border cannot reach.
void fillHoles(cv::Mat &fg)
{
    cv::Mat padded;
    cv::copyMakeBorder(fg, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(255));
    cv::Mat reached = padded(cv::Rect(1, 1, fg.cols, fg.rows));
    cv::Mat holes;
    cv::bitwise_not(reached, holes);
    cv::bitwise_or(fg, holes, fg);
}

cv::Mat structuring(int size)
{
    return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size));
}

// For an image without a plain border: the object in the middle, as grabCut separates it
// from colour models of the border region and the inside, at a reduced size.
cv::Mat centredObject(const cv::Mat &rgb)
{
    const double f = std::min(1.0, 480.0 / std::max(rgb.cols, rgb.rows));
    cv::Mat small;
    cv::resize(rgb, small,
               cv::Size(std::max(1, int(std::lround(rgb.cols * f))),
                        std::max(1, int(std::lround(rgb.rows * f)))),
               0, 0, cv::INTER_AREA);
    const int dx = std::max(1, small.cols / 20), dy = std::max(1, small.rows / 20);
    const cv::Rect inside(dx, dy, small.cols - 2 * dx, small.rows - 2 * dy);
    cv::Mat model, bgdModel, fgdModel;
    cv::Mat full(rgb.rows, rgb.cols, CV_8U, cv::Scalar(0));
    if (inside.width < 2 || inside.height < 2)
        return full;
    // grabCut seeds its colour models from the thread's random generator.
    cv::theRNG().state = 0x5eed;
    try {
        cv::grabCut(small, model, inside, bgdModel, fgdModel, 4, cv::GC_INIT_WITH_RECT);
    } catch (const cv::Exception &) {
        return full;
    }
    const cv::Mat kept = (model == cv::GC_FGD) | (model == cv::GC_PR_FGD);
    cv::resize(kept, full, full.size(), 0, 0, cv::INTER_LINEAR);
    return full > 127;
}

// Lets grabCut redraw one instance's outline from colour models of the instance and its
// surroundings, at a reduced size. Other instances stay out of it.
void refineInstance(const cv::Mat &rgb, cv::Mat &labels, int instance)
{
    cv::Mat own = labels == instance;
    const cv::Rect box = cv::boundingRect(own);
    if (box.empty())
        return;
    const int margin = std::max(8, std::max(box.width, box.height) / 8);
    const cv::Rect roi = (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
                         cv::Rect(0, 0, rgb.cols, rgb.rows);
    const double f = std::min(1.0, 320.0 / std::max(roi.width, roi.height));
    const cv::Size small(std::max(1, int(std::lround(roi.width * f))),
                         std::max(1, int(std::lround(roi.height * f))));
    cv::Mat image, inside, others;
    cv::resize(rgb(roi), image, small, 0, 0, cv::INTER_AREA);
    cv::resize(own(roi), inside, small, 0, 0, cv::INTER_NEAREST);
    cv::Mat otherLabels = (labels(roi) != instance) & (labels(roi) != 0);
    cv::resize(otherLabels, others, small, 0, 0, cv::INTER_NEAREST);

    cv::Mat near, core;
    cv::dilate(inside, near, structuring(5));
    cv::erode(inside, core, structuring(5));
    cv::Mat model(small, CV_8U, cv::Scalar(cv::GC_BGD));
    model.setTo(cv::GC_PR_BGD, near);
    model.setTo(cv::GC_PR_FGD, inside);
    model.setTo(cv::GC_FGD, core);
    model.setTo(cv::GC_BGD, others);
    if (cv::countNonZero(model == cv::GC_BGD) == 0 || cv::countNonZero(core) == 0)
        return;
    // grabCut seeds its colour models from the thread's random generator.
    cv::theRNG().state = 0x5eed;
    cv::Mat bgdModel, fgdModel;
    try {
        cv::grabCut(image, model, cv::Rect(), bgdModel, fgdModel, 2, cv::GC_INIT_WITH_MASK);
    } catch (const cv::Exception &) {
        return;
    }
    cv::Mat kept = (model == cv::GC_FGD) | (model == cv::GC_PR_FGD);
    cv::Mat full;
    cv::resize(kept, full, roi.size(), 0, 0, cv::INTER_LINEAR);
    full = full > 127;
    cv::Mat target = labels(roi);
    target.setTo(0, (target == instance) & ~full);
    target.setTo(instance, (target == 0) & full);
}

} // namespace

ForegroundInstances OpenCvForegroundSegmenter::segment(const QImage &image) const
{
    if (image.isNull() || image.width() < 8 || image.height() < 8)
        return {};
    QImage input = image.convertToFormat(QImage::Format_RGB888);
    const double shrink =
        std::min(1.0, double(analysisSide) / std::max(input.width(), input.height()));
    if (shrink < 1)
        input = input.scaled(std::max(1, int(input.width() * shrink)),
                             std::max(1, int(input.height() * shrink)), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    const cv::Mat rgb(input.height(), input.width(), CV_8UC3, input.bits(),
                      size_t(input.bytesPerLine()));
    const int w = rgb.cols, h = rgb.rows;

    const Background background = estimateBackground(rgb);
    cv::Mat fg;
    if (background.uniform >= plainBorder) {
        // Noise on the border raises the bar: a grainy background yields less.
        const double threshold = std::max(22.0, 3.0 * background.noise + 10.0);
        fg = foregroundPixels(rgb, background, threshold);
    } else {
        fg = centredObject(rgb);
    }

    const double pixels = double(w) * h;
    const double minArea = std::max(48.0, pixels * 0.0003);
    if (cv::countNonZero(fg) < minArea)
        return {};

    // Join the strokes of one object (the glyphs of a text line, outlines), wider than
    // high so that letters join into words sooner than lines into paragraphs; then drop
    // lone pixels.
    const int join = std::clamp(std::max(w, h) / 160, 7, 17) | 1;
    cv::morphologyEx(fg, fg, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(join, (join / 2) | 1)));
    cv::morphologyEx(fg, fg, cv::MORPH_OPEN, structuring(3));
    fillHoles(fg);

    cv::Mat components, stats, centroids;
    const int found = cv::connectedComponentsWithStats(fg, components, stats, centroids, 8, CV_32S);
    struct Part {
        int label, area, top, left;
    };
    std::vector<Part> parts;
    for (int label = 1; label < found; ++label) {
        const int area = stats.at<int>(label, cv::CC_STAT_AREA);
        // Specks, and a "foreground" that leaves no background to speak of.
        if (area < minArea || area > 0.92 * pixels)
            continue;
        parts.push_back({label, area, stats.at<int>(label, cv::CC_STAT_TOP),
                         stats.at<int>(label, cv::CC_STAT_LEFT)});
    }
    if (parts.empty())
        return {};
    std::sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) {
        if (a.area != b.area)
            return a.area > b.area;
        if (a.top != b.top)
            return a.top < b.top;
        return a.left < b.left;
    });
    if (parts.size() > size_t(maxInstances))
        parts.resize(size_t(maxInstances));

    std::vector<uchar> number(size_t(found), 0);
    for (size_t i = 0; i < parts.size(); ++i)
        number[size_t(parts[i].label)] = uchar(i + 1);
    cv::Mat labels(h, w, CV_8U);
    for (int y = 0; y < h; ++y) {
        const int *in = components.ptr<int>(y);
        uchar *out = labels.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            out[x] = number[size_t(in[x])];
    }
    const int count = int(parts.size());
    if (options_.refine) {
        for (int instance = 1; instance <= count; ++instance)
            refineInstance(rgb, labels, instance);
    }

    QImage labelImage(image.width(), image.height(), QImage::Format_Grayscale8);
    cv::Mat out(labelImage.height(), labelImage.width(), CV_8U, labelImage.bits(),
                size_t(labelImage.bytesPerLine()));
    if (labels.size() == out.size())
        labels.copyTo(out);
    else
        cv::resize(labels, out, out.size(), 0, 0, cv::INTER_NEAREST);
    return ForegroundInstances(labelImage, count, options_.feather);
}

} // namespace vistrel
