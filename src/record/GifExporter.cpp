#include "record/GifExporter.h"

#include "record/RecordFiles.h"
#include "record/RecordRules.h"
#include "record/VideoFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel::record {

namespace {

// Two colours closer than this in every channel count as the same picture (the decoder's
// rounding); the reference keeps the colour last written, so changes never creep.
constexpr int sameColour = 3;

// The GIF is written under a hidden name beside its destination and takes the destination's
// name only once it is complete: an export that is cut short (the program killed, the disk
// full) never leaves a truncated GIF under the final name.
struct GifFile {
    GifFileType *gif = nullptr;
    QString path; // the hidden work name
    bool closed = false;
    ~GifFile()
    {
        if (gif && !closed) {
            int code = 0;
            EGifCloseFile(gif, &code);
        }
        if (!closed)
            QFile::remove(path);
        forgetWorkPath(path);
    }
};

// Why writing the GIF failed: the system's reason (a full disk, a file-size limit) where
// giflib only says that its write failed.
QString writeError(int gifCode, int savedErrno)
{
    if ((gifCode == E_GIF_ERR_WRITE_FAILED || gifCode == E_GIF_ERR_DISK_IS_FULL ||
         gifCode == E_GIF_ERR_CLOSE_FAILED) &&
        savedErrno)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(GifErrorString(gifCode));
}

bool writeLoopExtension(GifFileType *gif)
{
    static const unsigned char app[] = "NETSCAPE2.0";
    const unsigned char loop[3] = {1, 0, 0}; // sub-block 1, repeat count 0: for ever
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, app) == GIF_OK &&
           EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Writes one frame: the changed box of `image` against `reference` (the picture shown so
// far, updated here), or a single transparent pixel when nothing changed.
bool writeFrame(GifFileType *gif, const QImage &image, QImage &reference, int delay,
                const GifExporter::Options &options, bool first)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<unsigned char> changed(std::size_t(w) * std::size_t(h), first ? 1 : 0);
    QRect box = first ? QRect(0, 0, w, h) : QRect();
    if (!first) {
        int left = w, top = h, right = -1, bottom = -1;
        for (int y = 0; y < h; ++y) {
            const uchar *a = image.constScanLine(y);
            const uchar *b = reference.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const uchar *pa = a + 4 * x;
                const uchar *pb = b + 4 * x;
                if (std::abs(pa[0] - pb[0]) > sameColour || std::abs(pa[1] - pb[1]) > sameColour ||
                    std::abs(pa[2] - pb[2]) > sameColour) {
                    changed[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        if (right >= 0)
            box = QRect(QPoint(left, top), QPoint(right, bottom));
    }

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delay;
    unsigned char ext[4];

    if (box.isEmpty()) {
        gcb.TransparentColor = 0;
        EGifGCBToExtension(&gcb, ext);
        GifColorType colours[2] = {{0, 0, 0}, {0, 0, 0}};
        ColorMapObject *map = GifMakeMapObject(2, colours);
        GifPixelType pixel = 0;
        const bool ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
                        EGifPutImageDesc(gif, 0, 0, 1, 1, false, map) == GIF_OK &&
                        EGifPutLine(gif, &pixel, 1) == GIF_OK;
        GifFreeMapObject(map);
        return ok;
    }

    // The box, with unchanged pixels fully transparent.
    QImage part = image.copy(box);
    for (int y = 0; y < part.height(); ++y) {
        uchar *line = part.scanLine(y);
        const unsigned char *flags = changed.data() + std::size_t(y + box.y()) * std::size_t(w);
        for (int x = 0; x < part.width(); ++x) {
            if (!flags[x + box.x()])
                line[4 * x + 3] = 0;
            else
                line[4 * x + 3] = 255;
        }
    }
    liq_attr *attr = liq_attr_create();
    liq_set_speed(attr, options.speed);
    liq_set_max_colors(attr, 256);
    liq_image *liq = liq_image_create_rgba(attr, part.constBits(), part.width(), part.height(), 0);
    liq_result *result = nullptr;
    bool ok = liq && liq_image_quantize(liq, attr, &result) == LIQ_OK;
    std::vector<unsigned char> indices(std::size_t(part.width()) * std::size_t(part.height()));
    if (ok) {
        liq_set_dithering_level(result, options.dithering);
        ok = liq_write_remapped_image(result, liq, indices.data(), indices.size()) == LIQ_OK;
    }
    if (ok) {
        const liq_palette *palette = liq_get_palette(result);
        int transparent = -1;
        for (unsigned i = 0; i < palette->count; ++i) {
            if (palette->entries[i].a < 128) {
                transparent = int(i);
                break;
            }
        }
        int size = 2;
        while (size < int(palette->count))
            size *= 2;
        std::vector<GifColorType> colours(std::size_t(size), GifColorType{0, 0, 0});
        for (unsigned i = 0; i < palette->count; ++i)
            colours[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
        // Every see-through entry maps to one transparent index; the rest update the
        // picture shown so far.
        for (int y = 0; y < part.height(); ++y) {
            unsigned char *row = indices.data() + std::size_t(y) * std::size_t(part.width());
            uchar *ref = reference.scanLine(y + box.y());
            for (int x = 0; x < part.width(); ++x) {
                const liq_color &c = palette->entries[row[x]];
                if (c.a < 128) {
                    row[x] = static_cast<unsigned char>(transparent);
                } else {
                    uchar *p = ref + 4 * (x + box.x());
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                    p[3] = 255;
                }
            }
        }
        gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
        EGifGCBToExtension(&gcb, ext);
        ColorMapObject *map = GifMakeMapObject(size, colours.data());
        ok = map && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, box.x(), box.y(), box.width(), box.height(), false, map) ==
                 GIF_OK;
        for (int y = 0; ok && y < part.height(); ++y)
            ok = EGifPutLine(gif, indices.data() + std::size_t(y) * std::size_t(part.width()),
                             part.width()) == GIF_OK;
        if (map)
            GifFreeMapObject(map);
    }
    if (result)
        liq_result_destroy(result);
    if (liq)
        liq_image_destroy(liq);
    liq_attr_destroy(attr);
    return ok;
}

// Sets the number of OpenMP threads for the parallel parts started on this thread (the
// setting belongs to the thread), and the one before again on leaving.
class OpenMpThreads {
public:
    explicit OpenMpThreads(int threads)
        : threads_(omp_get_max_threads()), dynamic_(omp_get_dynamic())
    {
        omp_set_dynamic(0);
        omp_set_num_threads(threads);
    }
    ~OpenMpThreads()
    {
        omp_set_num_threads(threads_);
        omp_set_dynamic(dynamic_);
    }
    OpenMpThreads(const OpenMpThreads &) = delete;
    OpenMpThreads &operator=(const OpenMpThreads &) = delete;

private:
    int threads_;
    int dynamic_;
};

// Reads the frames of the GIF (the picture at i / fps for i = 0 … n − 1) on a thread of
// its own, a few ahead of the writer: decoding and scaling run beside the quantizing.
// Ended and joined with the object.
class FrameQueue {
public:
    FrameQueue(FrameReader &reader, int count, int fps)
        : thread_([this, &reader, count, fps] { run(reader, count, fps); })
    {
    }
    ~FrameQueue()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    FrameQueue(const FrameQueue &) = delete;
    FrameQueue &operator=(const FrameQueue &) = delete;

    // The next frame, in order (null when the video has no picture at its time).
    QImage take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !frames_.empty(); });
        QImage frame = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        return frame;
    }

private:
    static constexpr std::size_t ahead = 3;

    void run(FrameReader &reader, int count, int fps)
    {
        for (int i = 0; i < count; ++i) {
            QImage frame = reader.frameAt(double(i) / fps);
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || frames_.size() < ahead; });
            if (stop_)
                return;
            frames_.push_back(std::move(frame));
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QImage> frames_;
    bool stop_ = false;
    std::thread thread_; // last: started once the rest is there
};

} // namespace

bool GifExporter::exportGif(const QString &video, const QString &gifPath,
                            const std::function<void(double)> &progress, QString *error,
                            Options options, bool *writeFailed)
{
    // Every failure below the opening of the video is one of writing the file.
    const auto failedWriting = [&](const QString &why) {
        if (error)
            *error = why;
        if (writeFailed)
            *writeFailed = true;
        return false;
    };
    FrameReader reader;
    if (!reader.open(video, error))
        return false;
    const double seconds = reader.seconds();
    const int n = gifFrameCount(seconds);
    if (n < 1) {
        if (error)
            *error = QStringLiteral("empty video");
        return false;
    }
    const int fps = gifFrameRate(seconds);
    const QSize size = fitWithin(reader.size(), 720);
    reader.setOutputSize(size);
    reader.setScaling(FrameReader::Scaling::Lanczos);
    // libimagequant's loops run on OpenMP threads. Its parallel parts are short and many
    // (a few per frame), and the runtime's waiting threads spin between them: on a busy
    // machine a team of one thread a core spends several times the work on waiting, and
    // its serial remapping gains little from more. This thread's own setting keeps the
    // library on the exporting thread alone; the thread gets its settings back after, for
    // whatever else runs on it.
    const OpenMpThreads oneThread(1);

    GifFile file;
    file.path = hiddenWorkPath(gifPath);
    // Created like every other file the program saves (0666 less the umask); giflib's own
    // open would make it 0600.
    const int fd = ::open(QFile::encodeName(file.path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return failedWriting(QString::fromLocal8Bit(std::strerror(errno)));
    // Held while it is written: the next start removes such a work file only when no one
    // holds it (its run ended in the middle).
    ::flock(fd, LOCK_EX | LOCK_NB);
    int code = 0;
    file.gif = EGifOpenFileHandle(fd, &code);
    if (!file.gif) {
        const int saved = errno;
        ::close(fd);
        QFile::remove(file.path);
        return failedWriting(writeError(code, saved));
    }
    EGifSetGifVersion(file.gif, true);
    errno = 0;
    if (EGifPutScreenDesc(file.gif, size.width(), size.height(), 8, 0, nullptr) != GIF_OK ||
        !writeLoopExtension(file.gif))
        return failedWriting(writeError(file.gif->Error, errno));

    QImage reference(size, QImage::Format_RGBA8888);
    QImage previous;
    FrameQueue frames(reader, n, fps);
    for (int i = 0; i < n; ++i) {
        QImage frame = frames.take();
        if (frame.isNull()) {
            if (previous.isNull()) {
                if (error)
                    *error = QStringLiteral("no first frame");
                return false;
            }
            frame = previous; // the frame repeats; the GIF keeps its length
        }
        errno = 0;
        if (!writeFrame(file.gif, frame, reference, gifDelayCentis(i, fps), options, i == 0))
            return failedWriting(writeError(file.gif->Error, errno));
        previous = frame;
        if (progress && i % 5 == 0)
            progress(double(i) / n);
    }
    code = 0;
    errno = 0;
    const int rc = EGifCloseFile(file.gif, &code);
    file.gif = nullptr;
    if (rc != GIF_OK)
        return failedWriting(writeError(code, errno));
    if (std::rename(QFile::encodeName(file.path).constData(),
                    QFile::encodeName(gifPath).constData()) != 0)
        return failedWriting(QString::fromLocal8Bit(std::strerror(errno)));
    file.closed = true;
    return true;
}

} // namespace vistrel::record
