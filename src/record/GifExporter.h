#pragma once

#include <QString>

#include <functional>

namespace vistrel::record {

struct GifOptions {
    int speed = 8; // libimagequant's speed, 1 (best) to 10 (fastest)
    // Dithering of the changed parts: a little smooths gradients; more adds noise that
    // costs likeness (SSIM) on photographs and anti-aliased text.
    float dithering = 0.25f;
};

// Turns a video into an endlessly looping animated GIF: 10 frames a second (6 beyond 30 s),
// each at most 720 × 720 pixels, with delays that add up to the frames' time. Every frame
// gets its own palette from libimagequant; the pixels that did not change since the frame
// before are left transparent and each frame is cut to the box of what changed, so still
// parts of a screencast cost nothing. The frames are scaled with Lanczos; they are decoded
// on a helper thread while libimagequant works on the calling thread alone (it starts no
// OpenMP team of its own). Blocking: run it off the main thread. `progress` gets i / n
// after frame i for i = 0, 5, 10 … (on the exporting thread). `writeFailed` is set when the
// GIF could not be written (the video was read), and `error` then gives the system's reason.
class GifExporter {
public:
    using Options = GifOptions;

    static bool exportGif(const QString &video, const QString &gif,
                          const std::function<void(double)> &progress, QString *error = nullptr,
                          Options options = {}, bool *writeFailed = nullptr);
};

} // namespace vistrel::record
