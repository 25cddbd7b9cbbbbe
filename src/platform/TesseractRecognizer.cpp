#include "platform/TesseractRecognizer.h"

#include "platform/TesseractImage.h"
#include "platform/TesseractLines.h"
#include "platform/TesseractScripts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vistrel {

using namespace tess;

namespace {

// The engine reads lines of about 10 pixels and more well; smaller ones are read again
// at twice the size. Bigger text is never scaled: upscaling interface text of 13–14 px
// made Chinese worse.
constexpr int kSmallLineHeight = 10;
// Words read at least this surely count for a group when groups are compared.
constexpr float kConfidentWord = 70;
// How many groups whose engines must be made first read the sample at once.
constexpr qsizetype kGroupsAtOnce = 2;
// Idle engines kept per language set.
constexpr size_t kKeptEngines = 2;
// Below this much available memory no idle engine is kept.
constexpr qint64 kLowMemoryBytes = 256LL << 20;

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

// The blocks of text of the engine's automatic layout of the image it was given.
QList<LayoutBlock> layoutBlocks(tesseract::TessBaseAPI &engine)
{
    QList<LayoutBlock> blocks;
    std::unique_ptr<tesseract::PageIterator> it(engine.AnalyseLayout());
    if (!it)
        return blocks;
    bool text = false;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
            text = tesseract::PTIsTextType(it->BlockType());
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom);
            if (text)
                blocks.append({QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), 0});
        }
        if (text)
            ++blocks.last().lines;
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return blocks;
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

    // Whether an engine of the set waits warm.
    bool warm(const QString &set)
    {
        std::lock_guard guard(lock);
        const auto found = idle.find(set);
        return found != idle.end() && !found->second.empty();
    }

    // Makes an engine of the set ahead of its use, unless one is warm.
    void makeAhead(const QString &set)
    {
        if (warm(set))
            return;
        Failure error;
        if (auto engine = take(set, &error))
            giveBack(set, std::move(engine));
    }

    // The readings of one image by several groups, side by side, each on a thread of its
    // own: the wall time of the slowest reading instead of their sum. The readings are
    // taken in order; once those taken settle the choice of group (settledBy), the ones
    // still running are cancelled and come back not ok. Making an engine is slow and goes
    // one at a time (the engine loads its dictionaries under a lock of its own), so the
    // groups whose engines are not warm start two at a time, in order, each pair only once
    // the readings before it have not settled the choice.
    std::vector<Pass> readEach(const QStringList &sets, const QImage &grey, double scale)
    {
        std::atomic<bool> cancelled = false;
        std::vector<std::future<Pass>> readings(size_t(sets.size()));
        const auto start = [&](qsizetype i) {
            readings[size_t(i)] =
                std::async(std::launch::async, [this, set = sets[i], &grey, scale, &cancelled] {
                    const SingleThreadedOpenMP singleThreaded;
                    return read(set, grey, scale, std::nullopt, &cancelled);
                });
        };
        for (qsizetype i = 0; i < sets.size(); ++i) {
            if (i < kGroupsAtOnce || warm(sets[i]))
                start(i);
        }
        std::vector<Pass> passes;
        for (qsizetype i = 0; i < sets.size(); ++i) {
            if (!readings[size_t(i)].valid()) {
                if (cancelled) {
                    passes.emplace_back();
                    continue;
                }
                for (qsizetype later = i, started = 0;
                     later < sets.size() && started < kGroupsAtOnce; ++later) {
                    if (!readings[size_t(later)].valid()) {
                        start(later);
                        ++started;
                    }
                }
            }
            passes.push_back(readings[size_t(i)].get());
            if (!cancelled && settledBy(sets, passes))
                cancelled = true;
        }
        return passes;
    }

    // One reading of a grey image by the engine of a language set. Boxes are divided by
    // `scale` (the factor the image was enlarged by).
    // A reading stops early, not ok, once `cancelled` is set.
    Pass read(const QString &set, const QImage &grey, double scale = 1,
              std::optional<tesseract::PageSegMode> mode = std::nullopt,
              const std::atomic<bool> *cancelled = nullptr)
    {
        Pass pass;
        QElapsedTimer clock;
        clock.start();
        auto engine = take(set, &pass.error);
        if (!engine)
            return pass;
        const qint64 ready = clock.elapsed();
        const auto setImage = [&] {
            engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                             int(grey.bytesPerLine()));
            engine->SetSourceResolution(96);
        };
        if (mode) {
            engine->SetPageSegMode(*mode);
            setImage();
        } else {
            // The automatic page layout finds columns, but it can drop lines or find none
            // at all: text without columns is read as one column of lines.
            const bool columns = mayHaveColumns(grey) && [&] {
                engine->SetPageSegMode(tesseract::PSM_AUTO);
                setImage();
                return hasColumns(layoutBlocks(*engine));
            }();
            if (!columns) {
                engine->SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
                setImage(); // forgets any layout found
            }
        }
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = [](void *flag, int) {
            return static_cast<const std::atomic<bool> *>(flag)->load();
        };
        monitor.cancel_this = const_cast<std::atomic<bool> *>(cancelled);
        const int outcome = engine->Recognize(cancelled ? &monitor : nullptr);
        if (cancelled && cancelled->load()) {
            giveBack(set, std::move(engine));
            return pass;
        }
        if (outcome != 0) {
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
        if (std::unique_ptr<tesseract::ResultIterator> symbols(engine->GetIterator()); symbols) {
            do {
                if (symbols->Empty(tesseract::RIL_SYMBOL))
                    continue;
                std::unique_ptr<char[]> symbol(symbols->GetUTF8Text(tesseract::RIL_SYMBOL));
                if (!symbol || !isHan(QString::fromUtf8(symbol.get())))
                    continue;
                const float confidence = symbols->Confidence(tesseract::RIL_SYMBOL);
                pass.doubt += (100 - std::clamp(confidence, 0.0F, 100.0F)) / 100;
            } while (symbols->Next(tesseract::RIL_SYMBOL));
        }
        std::vector<BlockLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
        if (it) {
            int block = -1;
            do {
                const bool startsBlock = it->IsAtBeginningOf(tesseract::RIL_BLOCK) || block < 0;
                if (startsBlock)
                    ++block;
                const bool startsParagraph =
                    startsBlock || it->IsAtBeginningOf(tesseract::RIL_PARA);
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
                line.line.box = QRectF(left / scale, top / scale, (right - left) / scale,
                                       (bottom - top) / scale);
                line.line.confidence =
                    std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
                line.line.startsParagraph = startsParagraph;
                lines.push_back(std::move(line));
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        giveBack(set, std::move(engine));
        pass.lines = inReadingOrder(std::move(lines));
        if (tracing())
            qInfo("ocr %s %dx%d, parallel levels %d: engine %lld ms, read %lld ms, confidence "
                  "%d, confident characters %d, doubt %.1f, %lld lines: %s",
                  qPrintable(set), grey.width(), grey.height(),
                  SingleThreadedOpenMP::activeLevels(), ready, clock.elapsed() - ready,
                  pass.confidence, pass.confidentCharacters, pass.doubt,
                  qlonglong(pass.lines.size()), qPrintable(allText(pass.lines)));
        return pass;
    }
};

TesseractRecognizer::TesseractRecognizer(const QString &dataPath,
                                         std::chrono::milliseconds quietTime)
    : pool_(std::make_unique<Pool>(dataPath.isEmpty() ? defaultDataPath() : dataPath, quietTime))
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

Recognition TesseractRecognizer::recognize(const QImage &image, const QStringList &languages)
{
    const SingleThreadedOpenMP singleThreaded;
    Recognition result;
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return result;
    const Prepared prepared = prepare(image);
    QImage grey = prepared.grey;
    const QStringList sets = languageSets(languages);

    const QRect band = sampleBand(grey, prepared.background);
    const bool wholeImage = band == grey.rect();
    QImage sample = wholeImage ? grey : grey.copy(band);

    // Which script: every group reads the small sample, side by side, and the readings
    // alone decide (chooseGroup). The first group must be able to read; another one that
    // cannot is left out. A sample cut from a larger image is read by the Chinese models
    // without the English one, in half the time (the image's lines with Latin letters are
    // read with it later); an image that is its own sample is read with both, which also
    // tells mixed Chinese and English text from English text.
    QStringList sampleSets;
    for (const QString &set : sets)
        sampleSets.append(!wholeImage && set.startsWith(QLatin1String("chi_"))
                              ? set.section(QLatin1Char('+'), 0, 0)
                              : set);
    std::vector<Pass> passes = pool_->readEach(sampleSets, sample, 1);
    if (!passes.front().ok)
        return failed(passes.front().error);
    // Very small text is read at twice the size, the choice of script included.
    double scale = 1;
    if (!passes.front().lines.isEmpty() &&
        medianLineHeight(passes.front().lines) < kSmallLineHeight &&
        qint64(grey.width()) * grey.height() * 4 <= kMaxPixels) {
        scale = 2;
        grey = doubled(grey);
        sample = wholeImage ? grey : doubled(sample);
        passes = pool_->readEach(sampleSets, sample, scale);
        if (!passes.front().ok)
            return failed(passes.front().error);
    }
    qsizetype at = chooseGroup(sampleSets, passes);
    // Without the English model a Chinese model spells the English of mixed text badly, and
    // the Latin group may seem to have read more. When the Latin group wins over a Chinese
    // reading of which a fifth or more is Han, the Chinese groups read the sample again with
    // the English model and the choice is made again.
    if (sets[at] == latinSet(languages)) {
        bool again = false;
        for (qsizetype i = 0; i < sets.size(); ++i) {
            if (sampleSets[i] == sets[i] || !passes[size_t(i)].ok ||
                !mostlyHan(passes[size_t(i)].lines))
                continue;
            sampleSets[i] = sets[i];
            passes[size_t(i)] = pool_->read(sets[i], sample, scale);
            again = true;
        }
        if (again)
            at = chooseGroup(sampleSets, passes);
    }
    // A Han group that found no Han character hands over to the Latin group, which has
    // read the sample too.
    if (sampleSets[at].startsWith(QLatin1String("chi_")) && !passes[size_t(at)].lines.isEmpty() &&
        !scriptsOf(passes[size_t(at)].lines).han) {
        const qsizetype latin = sets.indexOf(latinSet(languages));
        if (latin >= 0 && passes[size_t(latin)].ok)
            at = latin;
    }
    const QString chosen = sets[at];
    const QString reading = sampleSets[at];
    // When the sample has Latin letters, lines of the image will likely be read again with the
    // English model: its engine is made while the image is read.
    std::future<void> madeAhead;
    if (reading != chosen && hasLatinLetters(passes[size_t(at)].lines)) {
        madeAhead = std::async(std::launch::async, [this, chosen] {
            const SingleThreadedOpenMP singleThreaded;
            pool_->makeAhead(chosen);
        });
    }
    Pass final = wholeImage ? passes[size_t(at)] : pool_->read(reading, grey, scale);
    if (!final.ok)
        return failed(final.error);
    const auto lineReader = [this](const QString &set) {
        return [this, set](const QImage &line) {
            return pool_->read(set, line, 1, tesseract::PSM_SINGLE_LINE);
        };
    };
    keepLinesWhole(lineReader(reading), reading, grey, prepared.background, scale, final.lines);
    const auto readPiece = [this, &reading](const QImage &piece, bool severalLines) {
        return pool_->read(reading, piece, 1,
                           severalLines ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE);
    };
    keepEveryInkLine(readPiece, reading, grey, prepared.background, scale, final.lines);
    if (madeAhead.valid())
        madeAhead.wait();
    if (reading != chosen)
        readLatinLinesAgain(lineReader(chosen), grey, scale, final.lines);
    keepParagraphBreaks(final.lines);
    for (RecognizedLine &line : final.lines) {
        line.box.translate(-prepared.origin);
        line.box = QRectF(line.box.topLeft() / prepared.scale, line.box.size() / prepared.scale);
    }
    result.lines = final.lines;
    return result;
}

} // namespace vistrel
