#include "platform/TesseractRecognizer.h"
#include "platform/LanguageTag.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThreadPool>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vistrel {

namespace {

// The engine reads lines of about 10 pixels and more well; smaller ones are read again
// at twice the size. Bigger text is never scaled: upscaling interface text of 13–14 px
// made Chinese worse.
constexpr int kSmallLineHeight = 10;
// The sample that decides the script: a few whole lines (cut in the gaps between lines),
// at most this tall and this wide. Each script group reads only the sample, so the choice
// costs a small part of the recognition itself.
constexpr int kSampleLines = 3;
constexpr int kSampleHeight = 96;
constexpr int kSampleWidth = 800;
// A group at least this sure of its sample, with text in its own script, reads the image
// without asking the groups after it.
constexpr int kSureConfidence = 80;
// Words read at least this surely count for a group when groups are compared.
constexpr float kConfidentWord = 70;
// A pixel this far from the background grey is ink.
constexpr int kInk = 48;
// Margin added on a side where ink comes this close to the edge: text that touches the
// edge is read poorly. Sides with room of their own get nothing: a margin added there
// changes how the engine cuts the lines (it dropped the start of lines and read a quote
// mark before others).
constexpr int kMargin = 10;
constexpr int kInkNearEdge = 2;
// At most this many plain lines along each edge are taken for a frame.
constexpr int kFrameLines = 8;
// Larger images are scaled down to this many pixels before recognition (the engine slows
// down with the area and fails on sides of 32767 and more).
constexpr qint64 kMaxPixels = 40'000'000;
constexpr int kMaxSide = 16'000;
// Images up to this many pixels are read as a single column (see Pool::read).
constexpr qint64 kSmallImagePixels = 300'000;
// Idle engines kept per language set.
constexpr size_t kKeptEngines = 2;
// Below this much available memory no idle engine is kept.
constexpr qint64 kLowMemoryBytes = 256LL << 20;

// Han groups read with the English model beside the Chinese one: interface text mixes
// English words into Chinese lines, and the Chinese model alone spells them badly.
const QString kHanSimplified = QStringLiteral("chi_sim+eng");
const QString kHanTraditional = QStringLiteral("chi_tra+eng");

QString defaultDataPath()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    for (const char *candidate :
         {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
          "/usr/share/tessdata"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isDir())
            return QString::fromLatin1(candidate);
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

// Tesseract runs parts of its networks on four OpenMP threads (fixed in its code), which
// costs more than twice the CPU for the same wall time and, on a busy machine, waits many
// times longer (the helper threads spin for their turn): several recognitions run side by
// side on our own threads instead. libgomp reads OMP_THREAD_LIMIT only when it is loaded,
// and the fixed thread count overrides omp_set_num_threads, so while a recognition runs its
// thread allows no active parallel region (maximum active levels 0, a setting of the
// calling thread); the thread's previous setting comes back afterwards, so other work that
// later runs on the same pooled thread keeps its parallelism. The functions are looked up at
// run time: a Tesseract built without OpenMP has none.
class SingleThreadedOpenMP {
public:
    SingleThreadedOpenMP()
    {
        if (api().set && api().get) {
            saved_ = api().get();
            api().set(0);
        }
    }
    ~SingleThreadedOpenMP()
    {
        if (api().set && api().get)
            api().set(saved_);
    }
    SingleThreadedOpenMP(const SingleThreadedOpenMP &) = delete;
    SingleThreadedOpenMP &operator=(const SingleThreadedOpenMP &) = delete;

    // The current limit of nested parallel regions on this thread (-1 without OpenMP).
    static int activeLevels() { return api().get ? api().get() : -1; }

private:
    struct Api {
        int (*get)() = nullptr;
        void (*set)(int) = nullptr;
    };
    static const Api &api()
    {
        static const Api functions = [] {
            Api found;
            found.get =
                reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
            found.set =
                reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
            return found;
        }();
        return functions;
    }

    int saved_ = 1;
};

bool isCjk(char32_t c)
{
    return (c >= 0x3000 && c <= 0x303F)       // CJK punctuation
           || (c >= 0x3040 && c <= 0x30FF)    // kana
           || (c >= 0x31F0 && c <= 0x31FF)    // kana extensions
           || (c >= 0x3400 && c <= 0x4DBF)    // Han extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // Han
           || (c >= 0xF900 && c <= 0xFAFF)    // Han compatibility
           || (c >= 0xFF00 && c <= 0xFF60)    // full-width forms
           || (c >= 0x20000 && c <= 0x3FFFF); // Han extensions B and later
}

QString latinSet(const QStringList &languages)
{
    QStringList parts{QStringLiteral("eng")};
    for (const QString &tag : languages) {
        const QString base = normalizedLanguage(tag);
        const QString code = base == QLatin1String("fr")   ? QStringLiteral("fra")
                             : base == QLatin1String("de") ? QStringLiteral("deu")
                             : base == QLatin1String("es") ? QStringLiteral("spa")
                                                           : QString();
        if (!code.isEmpty() && !parts.contains(code))
            parts.append(code);
    }
    return parts.join(QLatin1Char('+'));
}

// An image the engine takes: 8-bit grey on white (transparent parts become white), no
// larger than the engine handles.
QImage engineImage(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    const qint64 pixels = qint64(flat.width()) * flat.height();
    if (pixels > kMaxPixels || flat.width() > kMaxSide || flat.height() > kMaxSide) {
        const double byArea = std::sqrt(double(kMaxPixels) / double(pixels));
        const double bySide = double(kMaxSide) / std::max(flat.width(), flat.height());
        const double factor = std::min({byArea, bySide, 1.0});
        flat = flat.scaled(std::max(1, int(flat.width() * factor)),
                           std::max(1, int(flat.height() * factor)), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    }
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

// The most common grey of the image: its background (not the grey of its border, which is
// often the frame of a window or the desktop around it).
int backgroundGrey(const QImage &grey)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    return int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
}

// An image ready for the engine: the grey image with frame lines along its edges painted
// over, and a margin of background on the sides where ink touches the edge.
struct Prepared {
    QImage grey;
    int background = 255;
    // Where the original image's top left corner lies in `grey`.
    QPoint origin;
    // The engine's pixels per pixel of the original (below 1 for a huge image).
    double scale = 1;
};

Prepared prepare(const QImage &source)
{
    Prepared prepared;
    QImage grey = engineImage(source);
    prepared.scale = double(grey.width()) / source.width();
    const int background = backgroundGrey(grey);
    prepared.background = background;
    const int w = grey.width();
    const int h = grey.height();

    // A selection often takes in a few pixels of a window frame or of the desktop: plain
    // lines along an edge in another grey than the background. The engine reads them as
    // characters or lets them cut into the text, so they become background too. A line is
    // plain when nearly all of it has one grey: a frame often ends before the edge of the
    // selection, or meets the frame of another part in a corner.
    const auto plainLine = [&](int x0, int y0, int dx, int dy, int length) {
        std::array<int, 256> histogram{};
        for (int i = 0; i < length; ++i)
            ++histogram[grey.constScanLine(y0 + i * dy)[x0 + i * dx]];
        const int mode =
            int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
        if (std::abs(mode - background) <= 40)
            return false;
        int near = 0;
        for (int v = std::max(0, mode - 12); v <= std::min(255, mode + 12); ++v)
            near += histogram[size_t(v)];
        return near * 10 >= length * 9;
    };
    const auto paint = [&](int x0, int y0, int dx, int dy, int length) {
        for (int i = 0; i < length; ++i)
            grey.scanLine(y0 + i * dy)[x0 + i * dx] = uchar(background);
    };
    // Measured on all four sides first, so that a painted side does not hide the next.
    const auto depth = [&](auto lineAt, int limit) {
        int n = 0;
        while (n < kFrameLines && n < limit / 2 && lineAt(n))
            ++n;
        return n;
    };
    const int top = depth([&](int i) { return plainLine(0, i, 1, 0, w); }, h);
    const int bottom = depth([&](int i) { return plainLine(0, h - 1 - i, 1, 0, w); }, h);
    const int left = depth([&](int i) { return plainLine(i, 0, 0, 1, h); }, w);
    const int right = depth([&](int i) { return plainLine(w - 1 - i, 0, 0, 1, h); }, w);
    for (int i = 0; i < top; ++i)
        paint(0, i, 1, 0, w);
    for (int i = 0; i < bottom; ++i)
        paint(0, h - 1 - i, 1, 0, w);
    for (int i = 0; i < left; ++i)
        paint(i, 0, 0, 1, h);
    for (int i = 0; i < right; ++i)
        paint(w - 1 - i, 0, 0, 1, h);

    const auto inkIn = [&](int x0, int y0, int width, int height) {
        for (int y = y0; y < y0 + height; ++y) {
            const uchar *row = grey.constScanLine(y);
            for (int x = x0; x < x0 + width; ++x) {
                if (std::abs(int(row[x]) - background) > kInk)
                    return true;
            }
        }
        return false;
    };
    const int near = std::min({kInkNearEdge, w, h});
    const int padLeft = inkIn(0, 0, near, h) ? kMargin : 0;
    const int padRight = inkIn(w - near, 0, near, h) ? kMargin : 0;
    const int padTop = inkIn(0, 0, w, near) ? kMargin : 0;
    const int padBottom = inkIn(0, h - near, w, near) ? kMargin : 0;
    prepared.origin = QPoint(padLeft, padTop);
    if (!padLeft && !padRight && !padTop && !padBottom) {
        prepared.grey = grey;
        return prepared;
    }
    QImage padded(w + padLeft + padRight, h + padTop + padBottom, QImage::Format_Grayscale8);
    padded.fill(QColor(background, background, background));
    for (int y = 0; y < h; ++y)
        std::memcpy(padded.scanLine(y + padTop) + padLeft, grey.constScanLine(y), size_t(w));
    prepared.grey = padded;
    return prepared;
}

// The best window of `size` consecutive entries by their sum; its start.
int bestWindow(const std::vector<int> &counts, int begin, int end, int size)
{
    if (end - begin <= size)
        return begin;
    long sum = 0;
    for (int i = begin; i < begin + size; ++i)
        sum += counts[size_t(i)];
    long best = sum;
    int bestStart = begin;
    for (int i = begin + size; i < end; ++i) {
        sum += counts[size_t(i)] - counts[size_t(i - size)];
        if (sum > best) {
            best = sum;
            bestStart = i - size + 1;
        }
    }
    return bestStart;
}

// The sample that decides the script: up to kSampleLines neighbouring lines of text with the
// most ink, cut in the blank rows around them, at most kSampleHeight × kSampleWidth pixels.
QRect sampleBand(const QImage &grey, int background)
{
    const int w = grey.width();
    const int h = grey.height();
    if (h <= kSampleHeight && w <= kSampleWidth)
        return grey.rect();
    std::vector<int> rowInk(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (std::abs(int(row[x]) - background) > kInk)
                ++rowInk[size_t(y)];
        }
    }
    // Lines of text: runs of rows with ink.
    struct Run {
        int top;
        int bottom; // exclusive
        long ink;
    };
    std::vector<Run> runs;
    for (int y = 0; y < h;) {
        if (!rowInk[size_t(y)]) {
            ++y;
            continue;
        }
        Run run{y, y, 0};
        while (y < h && rowInk[size_t(y)])
            run.ink += rowInk[size_t(y++)];
        run.bottom = y;
        runs.push_back(run);
    }
    int top = 0;
    int bottom = std::min(h, kSampleHeight);
    long bestInk = -1;
    for (size_t first = 0; first < runs.size(); ++first) {
        long ink = 0;
        for (size_t last = first; last < runs.size() && last < first + kSampleLines; ++last) {
            // Half of the blank rows above the first line and below the last one go with
            // the sample.
            const int above = first ? (runs[first].top - runs[first - 1].bottom) / 2 : 0;
            const int below =
                last + 1 < runs.size() ? (runs[last + 1].top - runs[last].bottom) / 2 : 0;
            const int from = std::max(0, runs[first].top - std::min(above, 8));
            const int to = std::min(h, runs[last].bottom + std::min(below, 8));
            if (to - from > kSampleHeight)
                break;
            ink += runs[last].ink;
            if (ink > bestInk) {
                bestInk = ink;
                top = from;
                bottom = to;
            }
        }
    }
    if (bestInk < 0) {
        // No line fits (text larger than the sample, or pictures): the band of rows with
        // the most ink.
        top = bestWindow(rowInk, 0, h, std::min(h, kSampleHeight));
        bottom = top + std::min(h, kSampleHeight);
    }
    std::vector<int> columnInk(size_t(w), 0);
    for (int y = top; y < bottom; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (std::abs(int(row[x]) - background) > kInk)
                ++columnInk[size_t(x)];
        }
    }
    const int width = std::min(w, kSampleWidth);
    return QRect(bestWindow(columnInk, 0, w, width), top, width, bottom - top);
}

struct Failure {
    RecognitionFailure failure = RecognitionFailure::none;
    QString language;
    QString message;
};

struct Pass {
    QList<RecognizedLine> lines;
    int confidence = 0;
    // Characters of the words read with confidence: how much of the image the group read.
    int confidentCharacters = 0;
    bool ok = false;
    Failure error;
};

// A line as the engine gives it, with the number of its block (a column, a paragraph
// apart) in the engine's order.
struct BlockLine {
    int block = 0;
    RecognizedLine line;
};

// The lines in reading order: the engine's blocks in the engine's order (it follows the
// columns of a page), and inside each block the lines top to bottom, lines beside each
// other (each one's middle inside the other's height) left to right. Lines are never
// sorted across blocks: two columns side by side would be read row by row.
QList<RecognizedLine> inReadingOrder(std::vector<BlockLine> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) {
        return a.block != b.block ? a.block < b.block : a.line.box.top() < b.line.box.top();
    });
    for (size_t start = 0; start < lines.size();) {
        size_t end = start + 1;
        const RecognizedLine &first = lines[start].line;
        while (end < lines.size() && lines[end].block == lines[start].block &&
               lines[end].line.box.center().y() < first.box.bottom() &&
               first.box.center().y() > lines[end].line.box.top())
            ++end;
        std::stable_sort(
            lines.begin() + long(start), lines.begin() + long(end),
            [](const auto &a, const auto &b) { return a.line.box.left() < b.line.box.left(); });
        start = end;
    }
    QList<RecognizedLine> ordered;
    ordered.reserve(qsizetype(lines.size()));
    for (BlockLine &line : lines)
        ordered.append(std::move(line.line));
    return ordered;
}

// How many characters of a text are of each script that decides a group.
struct Scripts {
    int han = 0;
    int kana = 0;
    int hangul = 0;
    int cyrillic = 0;
};

Scripts scriptsOf(const QList<RecognizedLine> &lines)
{
    Scripts scripts;
    for (const RecognizedLine &line : lines) {
        for (char32_t c : line.text.toUcs4()) {
            if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000)
                ++scripts.han;
            else if ((c >= 0x3041 && c <= 0x30FF && c != 0x30FB && c != 0x30FC) ||
                     (c >= 0x31F0 && c <= 0x31FF))
                ++scripts.kana;
            else if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
                     (c >= 0x3130 && c <= 0x318F))
                ++scripts.hangul;
            else if (c >= 0x0400 && c <= 0x04FF)
                ++scripts.cyrillic;
        }
    }
    return scripts;
}

// Whether what a group read is in its own script: a group also reads other scripts with
// its own characters, sometimes surely (Japanese reads English, Chinese reads Japanese
// kanji).
bool inOwnScript(const QString &set, const Pass &pass)
{
    const Scripts scripts = scriptsOf(pass.lines);
    if (set.startsWith(QLatin1String("chi_")))
        return scripts.han > 0;
    if (set == QLatin1String("jpn"))
        return scripts.kana > 0 && scripts.kana * 100 >= (scripts.kana + scripts.han) * 15;
    if (set == QLatin1String("kor"))
        return scripts.hangul > 0;
    if (set.startsWith(QLatin1String("rus")))
        return scripts.cyrillic > 0;
    return true;
}

// Whether a group may read the image on the strength of its sample alone: it is sure of
// what it read, in its own script.
bool sureOf(const QString &set, const Pass &pass)
{
    return pass.confidence >= kSureConfidence && !pass.lines.isEmpty() && inOwnScript(set, pass);
}

// Whether one group's reading of the sample is better than another's: text in the group's
// own script first, then more characters read with confidence.
bool betterThan(const QString &set, const Pass &pass, const QString &bestSet, const Pass &best)
{
    const bool own = inOwnScript(set, pass);
    const bool bestOwn = inOwnScript(bestSet, best);
    if (own != bestOwn)
        return own;
    return pass.confidentCharacters > best.confidentCharacters;
}

bool hasLatinLetters(const QList<RecognizedLine> &lines)
{
    for (const RecognizedLine &line : lines) {
        for (QChar c : line.text) {
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                return true;
        }
    }
    return false;
}

qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    // Files of /proc have no size: read to the end rather than ask for it.
    for (const QByteArray &line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

QString allText(const QList<RecognizedLine> &lines)
{
    QStringList texts;
    for (const RecognizedLine &line : lines)
        texts.append(line.text);
    return texts.join(QLatin1String(" | "));
}

// VISTREL_OCR_TRACE=1 prints each pass: which engine, how long, how sure.
bool trace()
{
    static const bool on = qEnvironmentVariableIntValue("VISTREL_OCR_TRACE") == 1;
    return on;
}

Recognition failed(const Failure &failure)
{
    Recognition result;
    result.error = failure.message;
    result.failure = failure.failure;
    result.failedLanguage = failure.language;
    return result;
}

} // namespace

struct TesseractRecognizer::Pool {
    QString dataPath;
    std::chrono::milliseconds quietTime{};
    std::mutex lock;
    std::map<QString, std::vector<std::unique_ptr<tesseract::TessBaseAPI>>> idle;
    // The group that read the last image: it reads the next sample first.
    QString lastChosen;
    std::chrono::steady_clock::time_point lastUse;
    // Engines lent out.
    int busy = 0;
    bool stopping = false;
    std::condition_variable changed;
    std::thread releaser;

    Pool(const QString &path, std::chrono::milliseconds quiet) : dataPath(path), quietTime(quiet)
    {
        releaser = std::thread([this] { releaseWhenQuiet(); });
    }

    ~Pool()
    {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        changed.notify_all();
        releaser.join();
    }

    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    size_t idleCount() const
    {
        size_t count = 0;
        for (const auto &[set, engines] : idle)
            count += engines.size();
        return count;
    }

    // Drops every idle engine (the lock is held by `guard`, and let go while the engines
    // are destroyed) and gives their memory back to the system.
    void releaseIdle(std::unique_lock<std::mutex> &guard)
    {
        std::vector<std::unique_ptr<tesseract::TessBaseAPI>> dropped;
        for (auto &[set, engines] : idle) {
            for (auto &engine : engines)
                dropped.push_back(std::move(engine));
        }
        idle.clear();
        if (dropped.empty())
            return;
        guard.unlock();
        dropped.clear();
        malloc_trim(0);
        guard.lock();
    }

    // Runs on its own thread: once the engines have been idle for the quiet time, they go.
    void releaseWhenQuiet()
    {
        std::unique_lock guard(lock);
        while (!stopping) {
            if (idle.empty()) {
                changed.wait(guard);
                continue;
            }
            const auto due = lastUse + quietTime;
            if (busy == 0 && std::chrono::steady_clock::now() >= due) {
                releaseIdle(guard);
                continue;
            }
            if (busy > 0)
                changed.wait(guard);
            else
                changed.wait_until(guard, due);
        }
    }

    QString missingLanguage(const QString &set) const
    {
        for (const QString &language : set.split(QLatin1Char('+'))) {
            if (!QFileInfo::exists(
                    QDir(dataPath).filePath(language + QLatin1String(".traineddata"))))
                return language;
        }
        return {};
    }

    std::unique_ptr<tesseract::TessBaseAPI> take(const QString &set, Failure *error)
    {
        {
            std::lock_guard guard(lock);
            ++busy;
            lastUse = std::chrono::steady_clock::now();
            auto found = idle.find(set);
            if (found != idle.end() && !found->second.empty()) {
                auto engine = std::move(found->second.back());
                found->second.pop_back();
                if (found->second.empty())
                    idle.erase(found);
                return engine;
            }
        }
        auto engine = makeEngine(set, error);
        if (!engine) {
            std::lock_guard guard(lock);
            --busy;
            changed.notify_all();
        }
        return engine;
    }

    std::unique_ptr<tesseract::TessBaseAPI> makeEngine(const QString &set, Failure *error) const
    {
        if (const QString missing = missingLanguage(set); !missing.isEmpty()) {
            error->failure = RecognitionFailure::missingLanguageData;
            error->language = missing;
            error->message =
                QStringLiteral("%1.traineddata is missing from %2").arg(missing, dataPath);
            return nullptr;
        }
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        // Diagnostics of the engine go nowhere instead of the terminal.
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        const QByteArray path = dataPath.toLocal8Bit();
        const QByteArray languages = set.toLatin1();
        if (engine->Init(path.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY, nullptr,
                         0, &names, &values, false) != 0) {
            error->failure = RecognitionFailure::engineFailed;
            error->language = set;
            error->message = QStringLiteral("the engine for %1 could not start").arg(set);
            return nullptr;
        }
        return engine;
    }

    void giveBack(const QString &set, std::unique_ptr<tesseract::TessBaseAPI> engine)
    {
        engine->Clear();
        // Short of memory, nothing is kept warm.
        const qint64 available = availableMemory();
        std::unique_lock guard(lock);
        --busy;
        lastUse = std::chrono::steady_clock::now();
        if (available >= 0 && available < kLowMemoryBytes) {
            releaseIdle(guard);
            guard.unlock();
            engine.reset();
            malloc_trim(0);
            guard.lock();
        } else {
            auto &engines = idle[set];
            if (engines.size() < kKeptEngines)
                engines.push_back(std::move(engine));
        }
        changed.notify_all();
    }

    // The groups in the order in which they read the sample: the last image's group first.
    QStringList ordered(QStringList sets)
    {
        std::lock_guard guard(lock);
        if (const qsizetype at = sets.indexOf(lastChosen); at > 0)
            sets.move(at, 0);
        return sets;
    }

    void chose(const QString &set)
    {
        std::lock_guard guard(lock);
        lastChosen = set;
    }

    // One reading of a grey image by the engine of a language set. Boxes are divided by
    // `scale` (the factor the image was enlarged by) and moved by `offset`.
    Pass read(const QString &set, const QImage &grey, double scale = 1, QPoint offset = {},
              std::optional<tesseract::PageSegMode> mode = std::nullopt)
    {
        Pass pass;
        QElapsedTimer clock;
        clock.start();
        auto engine = take(set, &pass.error);
        if (!engine)
            return pass;
        const qint64 ready = clock.elapsed();
        // The automatic page layout finds columns on a whole screen, but on a small
        // selection it can drop lines or find none at all; a small image is read as one
        // column of lines.
        engine->SetPageSegMode(mode ? *mode
                               : qint64(grey.width()) * grey.height() <= kSmallImagePixels
                                   ? tesseract::PSM_SINGLE_COLUMN
                                   : tesseract::PSM_AUTO);
        engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                         int(grey.bytesPerLine()));
        engine->SetSourceResolution(96);
        if (engine->Recognize(nullptr) != 0) {
            pass.error.failure = RecognitionFailure::engineFailed;
            pass.error.language = set;
            pass.error.message = QStringLiteral("the engine for %1 failed on the image").arg(set);
            giveBack(set, std::move(engine));
            return pass;
        }
        pass.ok = true;
        pass.confidence = engine->MeanTextConf();
        if (std::unique_ptr<tesseract::ResultIterator> words(engine->GetIterator()); words) {
            do {
                std::unique_ptr<char[]> word(words->GetUTF8Text(tesseract::RIL_WORD));
                if (word && words->Confidence(tesseract::RIL_WORD) >= kConfidentWord)
                    pass.confidentCharacters += int(QString::fromUtf8(word.get()).toUcs4().size());
            } while (words->Next(tesseract::RIL_WORD));
        }
        std::vector<BlockLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
        if (it) {
            int block = -1;
            do {
                if (it->IsAtBeginningOf(tesseract::RIL_BLOCK) || block < 0)
                    ++block;
                std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!utf8)
                    continue;
                const QString text = removeCjkSpaces(QString::fromUtf8(utf8.get()).trimmed());
                if (text.isEmpty())
                    continue;
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                BlockLine line;
                line.block = block;
                line.line.text = text;
                line.line.box = QRectF(left / scale + offset.x(), top / scale + offset.y(),
                                       (right - left) / scale, (bottom - top) / scale);
                line.line.confidence =
                    std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
                lines.push_back(std::move(line));
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        giveBack(set, std::move(engine));
        pass.lines = inReadingOrder(std::move(lines));
        if (trace())
            qInfo("ocr %s %dx%d, parallel levels %d: engine %lld ms, read %lld ms, confidence "
                  "%d, confident characters %d, %lld lines: %s",
                  qPrintable(set), grey.width(), grey.height(),
                  SingleThreadedOpenMP::activeLevels(), ready, clock.elapsed() - ready,
                  pass.confidence, pass.confidentCharacters, qlonglong(pass.lines.size()),
                  qPrintable(allText(pass.lines)));
        return pass;
    }
};

TesseractRecognizer::TesseractRecognizer(const QString &dataPath,
                                         std::chrono::milliseconds quietTime)
    : pool_(std::make_shared<Pool>(dataPath.isEmpty() ? defaultDataPath() : dataPath, quietTime))
{
}

TesseractRecognizer::~TesseractRecognizer() = default;

int TesseractRecognizer::idleEngines() const
{
    std::lock_guard guard(pool_->lock);
    return int(pool_->idleCount());
}

void TesseractRecognizer::releaseIdleEngines()
{
    std::unique_lock guard(pool_->lock);
    pool_->releaseIdle(guard);
}

QString TesseractRecognizer::dataPath() const
{
    return pool_->dataPath;
}

QStringList TesseractRecognizer::languageSets(const QStringList &languages)
{
    QStringList sets;
    const auto add = [&sets](const QString &set) {
        if (!sets.contains(set))
            sets.append(set);
    };
    for (const QString &tag : languages) {
        const QString base = normalizedLanguage(tag);
        if (base == QLatin1String("zh-Hant")) {
            add(kHanTraditional);
        } else if (base == QLatin1String("zh-Hans")) {
            add(kHanSimplified);
        } else if (base == QLatin1String("ja")) {
            add(QStringLiteral("jpn"));
        } else if (base == QLatin1String("ko")) {
            add(QStringLiteral("kor"));
        } else if (base == QLatin1String("ru")) {
            add(QStringLiteral("rus+eng"));
        } else if (base == QLatin1String("en") || base == QLatin1String("fr") ||
                   base == QLatin1String("de") || base == QLatin1String("es")) {
            add(latinSet(languages));
        }
    }
    if (sets.isEmpty())
        sets.append(QStringLiteral("eng"));
    return sets;
}

QString TesseractRecognizer::removeCjkSpaces(const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    QList<uint> kept;
    kept.reserve(chars.size());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == ' ' && !kept.isEmpty() && isCjk(kept.last())) {
            qsizetype next = i;
            while (next < chars.size() && chars[next] == ' ')
                ++next;
            if (next < chars.size() && isCjk(chars[next])) {
                i = next - 1;
                continue;
            }
        }
        kept.append(chars[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

namespace {

double medianLineHeight(const QList<RecognizedLine> &lines)
{
    std::vector<double> heights;
    for (const RecognizedLine &line : lines)
        heights.push_back(line.box.height());
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

QImage doubled(const QImage &grey)
{
    return grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

namespace {

// The page layout sometimes takes the start of a line (or a piece in its middle) for
// something else than text and leaves it out: the line comes back without its first
// characters, or in two pieces with a gap. Ink beside a line that no line covers is the
// sign; that row is read again as one line, from the ink on, and replaces the pieces when it
// reads more, as surely.
void keepLinesWhole(TesseractRecognizer::Pool &pool, const QString &set, const QImage &grey,
                    int background, double scale, QList<RecognizedLine> &lines)
{
    const auto inGrey = [&](const QRectF &box) {
        return QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect() & grey.rect();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect box = inGrey(lines[i].box);
        const int height = box.height();
        if (height < 4)
            continue;
        // Columns covered by the lines of this row.
        std::vector<bool> covered(size_t(grey.width()), false);
        QList<qsizetype> row;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const QRect other = inGrey(lines[j].box);
            const int overlap =
                std::min(other.bottom(), box.bottom()) - std::max(other.top(), box.top()) + 1;
            if (overlap * 2 < std::min(height, other.height()))
                continue;
            row.append(j);
            for (int x = std::max(0, other.left() - 1);
                 x <= std::min(grey.width() - 1, other.right() + 1); ++x)
                covered[size_t(x)] = true;
        }
        // Uncovered ink next to the line: walk out from its edges over gaps narrower than
        // 0.6 line heights (wider than a space between words, narrower than the gap between
        // two columns), up to the next line of the row, which joins the span when
        // uncovered ink lies between the two (a line cut in two pieces).
        const auto inkAt = [&](int x) {
            for (int y = box.top(); y <= box.bottom(); ++y) {
                if (std::abs(int(grey.constScanLine(y)[x]) - background) > kInk)
                    return true;
            }
            return false;
        };
        int left = box.left();
        int right = box.right();
        int uncovered = 0;
        for (int step : {-1, 1}) {
            int gap = 0;
            int found = 0;
            for (int x = step < 0 ? box.left() - 2 : box.right() + 2;
                 x >= 0 && x < grey.width() && gap * 5 < height * 3; x += step) {
                if (covered[size_t(x)]) {
                    if (!found)
                        break;
                    // The neighbouring piece joins: out to its far edge.
                    while (x + step >= 0 && x + step < grey.width() && covered[size_t(x + step)])
                        x += step;
                    (step < 0 ? left : right) = x;
                    break;
                }
                if (!inkAt(x)) {
                    ++gap;
                    continue;
                }
                gap = 0;
                ++found;
                (step < 0 ? left : right) = x;
            }
            uncovered += found;
        }
        // Less than a third of a character's width is noise, not a lost character.
        if (uncovered * 3 < height)
            continue;
        const QRect span =
            QRect(QPoint(left - 4, box.top() - 3), QPoint(right + 4, box.bottom() + 3)) &
            grey.rect();
        Pass again = pool.read(set, grey.copy(span), 1, span.topLeft(), tesseract::PSM_SINGLE_LINE);
        if (!again.ok || again.lines.isEmpty())
            continue;
        QString text;
        double confidence = 0;
        for (const RecognizedLine &line : again.lines) {
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + line.text;
            confidence = std::max(confidence, line.confidence);
        }
        qsizetype before = 0;
        double beforeConfidence = 1;
        for (qsizetype j : row) {
            if (inGrey(lines[j].box).left() >= span.left() &&
                inGrey(lines[j].box).right() <= span.right()) {
                before += lines[j].text.size();
                beforeConfidence = std::min(beforeConfidence, lines[j].confidence);
            }
        }
        if (text.size() <= before || confidence < 0.6 || confidence < beforeConfidence - 0.1)
            continue;
        RecognizedLine whole;
        whole.text = TesseractRecognizer::removeCjkSpaces(text);
        whole.box = QRectF(QPointF(span.topLeft()) / scale, QSizeF(span.size()) / scale);
        whole.confidence = confidence;
        // The pieces inside the span give way to the whole line, in the first one's place.
        qsizetype at = -1;
        for (qsizetype j = row.size() - 1; j >= 0; --j) {
            const QRect piece = inGrey(lines[row[j]].box);
            if (piece.left() >= span.left() && piece.right() <= span.right()) {
                lines.removeAt(row[j]);
                at = row[j];
            }
        }
        if (at < 0)
            continue;
        lines.insert(at, whole);
        i = at;
        if (trace())
            qInfo("ocr %s: line read again as a whole: %s", qPrintable(set),
                  qPrintable(whole.text));
    }
}

} // namespace

Recognition TesseractRecognizer::recognize(const QImage &image, const QStringList &languages)
{
    const SingleThreadedOpenMP singleThreaded;
    Recognition result;
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return result;
    const Prepared prepared = prepare(image);
    QImage grey = prepared.grey;
    const QStringList natural = languageSets(languages);
    const QStringList sets = pool_->ordered(natural);

    const QRect band = sampleBand(grey, prepared.background);
    const bool wholeImage = band == grey.rect();
    QImage sample = wholeImage ? grey : grey.copy(band);

    QString chosen = sets.first();
    Pass first = pool_->read(chosen, sample);
    if (!first.ok)
        return failed(first.error);
    // Very small text is read at twice the size, the choice of script included.
    double scale = 1;
    if (!first.lines.isEmpty() && medianLineHeight(first.lines) < kSmallLineHeight &&
        qint64(grey.width()) * grey.height() * 4 <= kMaxPixels) {
        scale = 2;
        grey = doubled(grey);
        sample = wholeImage ? grey : doubled(sample);
        if (Pass enlarged = pool_->read(chosen, sample, scale); enlarged.ok)
            first = enlarged;
    }

    // Which script: each group reads the small sample, in turn, until one is sure of it
    // in its own script; otherwise the group that read the most characters with
    // confidence wins.
    Pass best = first;
    if (!sureOf(chosen, first) && !first.lines.isEmpty()) {
        for (const QString &set : sets.mid(1)) {
            Pass other = pool_->read(set, sample, scale);
            if (!other.ok)
                continue;
            if (sureOf(set, other)) {
                best = other;
                chosen = set;
                break;
            }
            if (betterThan(set, other, chosen, best)) {
                best = other;
                chosen = set;
            }
        }
    }
    if (chosen.startsWith(QLatin1String("chi_"))) {
        const QString latin = latinSet(languages);
        if (!best.lines.isEmpty() && !scriptsOf(best.lines).han && natural.contains(latin)) {
            chosen = latin;
            if (wholeImage)
                best = pool_->read(chosen, grey, scale);
        }
    }
    pool_->chose(chosen);

    // The English model beside the Chinese one doubles the time of a reading; a Chinese
    // sample without a Latin letter leaves it out of the reading of the whole image.
    QString reading = chosen;
    if (!wholeImage && chosen.startsWith(QLatin1String("chi_")) && !hasLatinLetters(best.lines))
        reading = chosen.section(QLatin1Char('+'), 0, 0);
    Pass final = wholeImage ? best : pool_->read(reading, grey, scale);
    if (!final.ok)
        return failed(final.error);
    keepLinesWhole(*pool_, reading, grey, prepared.background, scale, final.lines);
    for (RecognizedLine &line : final.lines) {
        line.box.translate(-prepared.origin);
        line.box = QRectF(line.box.topLeft() / prepared.scale, line.box.size() / prepared.scale);
    }
    result.lines = final.lines;
    return result;
}

} // namespace vistrel
