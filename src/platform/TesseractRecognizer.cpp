#include "platform/TesseractRecognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QThreadPool>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vistrel {

namespace {

// The engine reads lines of about 10 pixels and more well; smaller ones are read again
// at twice the size. Bigger text is never scaled: upscaling interface text of 13–14 px
// made Chinese worse.
constexpr int kSmallLineHeight = 10;
// A band of the image this tall (and at most this wide) decides the script.
constexpr int kSampleHeight = 240;
constexpr int kSampleWidth = 1600;
// A group at least this sure of its sample reads the image without asking the others.
constexpr int kSureConfidence = 80;
// Words read at least this surely count for a group when groups are compared.
constexpr float kConfidentWord = 70;
// Margin added around the image: text that touches the edge is read poorly.
constexpr int kMargin = 10;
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

bool hasHan(const QString &text)
{
    for (char32_t c : text.toUcs4()) {
        if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c >= 0x20000)
            return true;
    }
    return false;
}

QString latinSet(const QStringList &languages)
{
    QStringList parts{QStringLiteral("eng")};
    for (const QString &tag : languages) {
        const QString base = tag.section(QLatin1Char('-'), 0, 0).toLower();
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

// The image inside a margin of its background: the most common grey of the image (not of
// its border, which is often the frame of a window or the desktop around it).
QImage withMargin(const QImage &grey)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    const int background =
        int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    QImage padded(grey.width() + 2 * kMargin, grey.height() + 2 * kMargin,
                  QImage::Format_Grayscale8);
    padded.fill(QColor(background, background, background));
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(padded.scanLine(y + kMargin) + kMargin, grey.constScanLine(y),
                    size_t(grey.width()));

    // A selection often takes in a few pixels of a window frame or of the desktop: plain
    // lines along an edge in another grey than the background. The engine reads them as
    // characters or lets them cut into the text, so they become background too.
    const auto plainLine = [&](int x0, int y0, int dx, int dy, int length) {
        int low = 255, high = 0;
        for (int i = 0; i < length; ++i) {
            const int v = padded.constScanLine(y0 + i * dy)[x0 + i * dx];
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return high - low <= 24 && std::abs((low + high) / 2 - background) > 40;
    };
    const auto paint = [&](int x0, int y0, int dx, int dy, int length) {
        for (int i = 0; i < length; ++i)
            padded.scanLine(y0 + i * dy)[x0 + i * dx] = uchar(background);
    };
    const int w = grey.width();
    const int h = grey.height();
    // Measured on all four sides first, so that a painted side does not hide the next.
    const auto depth = [&](auto lineAt, int limit) {
        int n = 0;
        while (n < kFrameLines && n < limit / 2 && lineAt(n))
            ++n;
        return n;
    };
    const int top = depth([&](int i) { return plainLine(kMargin, kMargin + i, 1, 0, w); }, h);
    const int bottom =
        depth([&](int i) { return plainLine(kMargin, kMargin + h - 1 - i, 1, 0, w); }, h);
    const int left = depth([&](int i) { return plainLine(kMargin + i, kMargin, 0, 1, h); }, w);
    const int right =
        depth([&](int i) { return plainLine(kMargin + w - 1 - i, kMargin, 0, 1, h); }, w);
    for (int i = 0; i < top; ++i)
        paint(kMargin, kMargin + i, 1, 0, w);
    for (int i = 0; i < bottom; ++i)
        paint(kMargin, kMargin + h - 1 - i, 1, 0, w);
    for (int i = 0; i < left; ++i)
        paint(kMargin + i, kMargin, 0, 1, h);
    for (int i = 0; i < right; ++i)
        paint(kMargin + w - 1 - i, kMargin, 0, 1, h);
    return padded;
}

// The band of the image with the most ink edges, as the sample that decides the script.
QRect sampleBand(const QImage &grey)
{
    const int w = grey.width();
    const int h = grey.height();
    if (h <= kSampleHeight && w <= kSampleWidth)
        return grey.rect();
    std::vector<int> rowEdges(size_t(h), 0);
    std::vector<int> columnEdges(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 1; x < w; ++x) {
            if (std::abs(int(row[x]) - int(row[x - 1])) > 48) {
                ++rowEdges[size_t(y)];
                ++columnEdges[size_t(x)];
            }
        }
    }
    const auto bestWindow = [](const std::vector<int> &counts, int size) {
        const int n = int(counts.size());
        if (n <= size)
            return 0;
        long sum = 0;
        for (int i = 0; i < size; ++i)
            sum += counts[size_t(i)];
        long best = sum;
        int bestStart = 0;
        for (int i = size; i < n; ++i) {
            sum += counts[size_t(i)] - counts[size_t(i - size)];
            if (sum > best) {
                best = sum;
                bestStart = i - size + 1;
            }
        }
        return bestStart;
    };
    const int bandHeight = std::min(h, kSampleHeight);
    const int bandWidth = std::min(w, kSampleWidth);
    return QRect(bestWindow(columnEdges, bandWidth), bestWindow(rowEdges, bandHeight), bandWidth,
                 bandHeight);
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

// Lines sorted top to bottom; lines beside each other (each one's middle inside the
// other's height) left to right.
void sortLines(QList<RecognizedLine> &lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto &a, const auto &b) { return a.box.top() < b.box.top(); });
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = start + 1;
        while (end < lines.size() && lines[end].box.center().y() < lines[start].box.bottom() &&
               lines[start].box.center().y() > lines[end].box.top())
            ++end;
        std::stable_sort(lines.begin() + start, lines.begin() + end,
                         [](const auto &a, const auto &b) { return a.box.left() < b.box.left(); });
        start = end;
    }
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
    std::mutex lock;
    std::map<QString, std::vector<std::unique_ptr<tesseract::TessBaseAPI>>> idle;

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
            auto &engines = idle[set];
            if (!engines.empty()) {
                auto engine = std::move(engines.back());
                engines.pop_back();
                return engine;
            }
        }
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
        std::lock_guard guard(lock);
        auto &engines = idle[set];
        if (engines.size() < kKeptEngines)
            engines.push_back(std::move(engine));
    }

    // One reading of a grey image by the engine of a language set. Boxes are divided by
    // `scale` (the factor the image was enlarged by) and moved by `offset`.
    Pass read(const QString &set, const QImage &grey, double scale = 1, QPoint offset = {})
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
        engine->SetPageSegMode(qint64(grey.width()) * grey.height() <= kSmallImagePixels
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
        std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!utf8)
                    continue;
                const QString text = removeCjkSpaces(QString::fromUtf8(utf8.get()).trimmed());
                if (text.isEmpty())
                    continue;
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                RecognizedLine line;
                line.text = text;
                line.box = QRectF(left / scale + offset.x(), top / scale + offset.y(),
                                  (right - left) / scale, (bottom - top) / scale);
                line.confidence =
                    std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
                pass.lines.append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        giveBack(set, std::move(engine));
        sortLines(pass.lines);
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

TesseractRecognizer::TesseractRecognizer(const QString &dataPath) : pool_(std::make_shared<Pool>())
{
    pool_->dataPath = dataPath.isEmpty() ? defaultDataPath() : dataPath;
}

TesseractRecognizer::~TesseractRecognizer() = default;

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
        const QString lower = tag.toLower();
        const QString base = lower.section(QLatin1Char('-'), 0, 0);
        if (base == QLatin1String("zh")) {
            const bool traditional = lower.contains(QLatin1String("hant")) ||
                                     lower.endsWith(QLatin1String("-tw")) ||
                                     lower.endsWith(QLatin1String("-hk"));
            add(traditional ? kHanTraditional : kHanSimplified);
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

Recognition TesseractRecognizer::recognize(const QImage &image, const QStringList &languages)
{
    const SingleThreadedOpenMP singleThreaded;
    Recognition result;
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return result;
    QImage grey = withMargin(engineImage(image));
    const double shrink = double(grey.width() - 2 * kMargin) / image.width();
    const QStringList sets = languageSets(languages);

    const QRect band = sampleBand(grey);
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

    // Which script: the first group keeps the image when it is sure; otherwise the group
    // that read the most characters with confidence wins.
    Pass best = first;
    if (first.confidence < kSureConfidence && !first.lines.isEmpty()) {
        for (const QString &set : sets.mid(1)) {
            Pass other = pool_->read(set, sample, scale);
            if (other.ok && other.confidentCharacters > best.confidentCharacters) {
                best = other;
                chosen = set;
            }
        }
    }
    if (chosen.startsWith(QLatin1String("chi_"))) {
        QString sampleText;
        for (const RecognizedLine &line : best.lines)
            sampleText += line.text;
        const QString latin = latinSet(languages);
        if (!best.lines.isEmpty() && !hasHan(sampleText) && sets.contains(latin)) {
            chosen = latin;
            if (wholeImage)
                best = pool_->read(chosen, grey, scale);
        }
    }

    Pass final = wholeImage ? best : pool_->read(chosen, grey, scale);
    if (!final.ok)
        return failed(final.error);
    for (RecognizedLine &line : final.lines) {
        line.box.translate(-kMargin, -kMargin);
        line.box = QRectF(line.box.topLeft() / shrink, line.box.size() / shrink);
    }
    result.lines = final.lines;
    return result;
}

} // namespace vistrel
