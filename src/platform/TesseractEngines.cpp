#include "platform/TesseractEngines.h"

#include "platform/TesseractRecognizer.h"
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
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace vistrel::tess {

namespace {

// How many groups whose engines must be made first read the sample at once.
constexpr qsizetype kGroupsAtOnce = 2;
// Idle engines kept per language set.
constexpr size_t kKeptEngines = 2;
// Below this much available memory no idle engine is kept.
constexpr qint64 kLowMemoryBytes = 256LL << 20;
// Words read at least this surely count for a group when groups are compared.
constexpr float kConfidentWord = 70;

// Tesseract runs parts of its networks on four OpenMP threads (fixed in its code), which
// costs more than twice the CPU for the same wall time and, on a busy machine, waits many
// times longer (the helper threads spin for their turn): several recognitions run side by
// side on our own threads instead. libgomp reads OMP_THREAD_LIMIT only when it is loaded,
// and the fixed thread count overrides omp_set_num_threads, so while a recognition runs its
// thread allows no active parallel region (maximum active levels 0, a setting of the
// calling thread); the thread's previous setting comes back afterwards, so other work that
// later runs on the same pooled thread keeps its parallelism. The functions are looked up at
// run time: a Tesseract built without OpenMP has none.
struct OpenMPApi {
    int (*get)() = nullptr;
    void (*set)(int) = nullptr;
};

const OpenMPApi &openMP()
{
    static const OpenMPApi functions = [] {
        OpenMPApi found;
        found.get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
        found.set =
            reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
        return found;
    }();
    return functions;
}

// Drops the work that has ended from a list of work going on in the background.
template <typename T> void dropEnded(std::vector<std::future<T>> &work)
{
    std::erase_if(work, [](const std::future<T> &one) {
        return one.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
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

// The blocks of text and their lines that the engine's automatic layout finds in the image
// it was given.
PageLayout analysedLayout(tesseract::TessBaseAPI &engine)
{
    PageLayout found;
    found.ok = true;
    std::unique_ptr<tesseract::PageIterator> it(engine.AnalyseLayout());
    if (!it)
        return found;
    bool text = false;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
            text = tesseract::PTIsTextType(it->BlockType());
            it->BoundingBox(tesseract::RIL_BLOCK, &left, &top, &right, &bottom);
            if (text)
                found.blocks.append({QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), 0});
        }
        if (!text)
            continue;
        ++found.blocks.last().lines;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
            found.lines.append(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
            found.lineBlocks.append(int(found.blocks.size() - 1));
        }
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return found;
}

} // namespace

SingleThreadedOpenMP::SingleThreadedOpenMP()
{
    if (openMP().set && openMP().get) {
        saved_ = openMP().get();
        openMP().set(0);
    }
}

SingleThreadedOpenMP::~SingleThreadedOpenMP()
{
    if (openMP().set && openMP().get)
        openMP().set(saved_);
}

int SingleThreadedOpenMP::activeLevels()
{
    return openMP().get ? openMP().get() : -1;
}

struct EnginePool::State {
    QString dataPath;
    std::chrono::milliseconds quietTime{};
    std::mutex lock;
    std::map<QString, std::vector<std::unique_ptr<tesseract::TessBaseAPI>>> idle;
    // Engines being made ahead of their use, by language set: whoever needs one waits for it
    // instead of making another.
    std::map<QString, int> coming;
    // The engines lent out, by language set.
    std::map<QString, int> lent;
    std::chrono::steady_clock::time_point lastUse;
    // Engines lent out.
    int busy = 0;
    bool stopping = false;
    std::condition_variable changed;
    std::thread releaser;
    // Engines being made in the background (makeAheadInBackground).
    std::mutex makersLock;
    std::vector<std::future<void>> makers;
    // Readings cancelled once the choice was settled, left to stop on their own (readEach),
    // and how many of each set still hold an engine: whoever needs one waits for it.
    std::vector<std::future<Pass>> stragglers;
    std::map<QString, int> straggling;

    State(const QString &path, std::chrono::milliseconds quiet) : dataPath(path), quietTime(quiet)
    {
        releaser = std::thread([this] { releaseWhenQuiet(); });
    }

    ~State()
    {
        for (std::future<void> &maker : makers)
            maker.wait();
        for (std::future<Pass> &straggler : stragglers)
            straggler.wait();
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        changed.notify_all();
        releaser.join();
    }

    State(const State &) = delete;
    State &operator=(const State &) = delete;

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

    // An engine of the set: a warm one, the one being made, or a new one. Nothing (and no
    // error) once `cancelled` is set while it waits for one being made, or before it makes one.
    std::unique_ptr<tesseract::TessBaseAPI> take(const QString &set, Failure *error,
                                                 const std::atomic<bool> *cancelled = nullptr)
    {
        const auto stop = [cancelled] { return cancelled && cancelled->load(); };
        {
            std::unique_lock guard(lock);
            ++busy;
            lastUse = std::chrono::steady_clock::now();
            for (;;) {
                auto found = idle.find(set);
                if (found != idle.end() && !found->second.empty()) {
                    auto engine = std::move(found->second.back());
                    found->second.pop_back();
                    if (found->second.empty())
                        idle.erase(found);
                    ++lent[set];
                    return engine;
                }
                if (stop()) {
                    --busy;
                    changed.notify_all();
                    return nullptr;
                }
                if (comingOf(set) == 0 && stragglingOf(set) == 0)
                    break;
                // Whoever cancels does not wake this wait: look again now and then.
                if (cancelled)
                    changed.wait_for(guard, std::chrono::milliseconds(10));
                else
                    changed.wait(guard);
            }
        }
        auto engine = makeEngine(set, error);
        std::lock_guard guard(lock);
        if (!engine) {
            --busy;
            changed.notify_all();
        } else {
            ++lent[set];
        }
        return engine;
    }

    // An engine of the first of `sets` that has one warm, else of the first for which one being
    // made is done, else a new one of the first set; `taken` tells which set it is of.
    std::unique_ptr<tesseract::TessBaseAPI> takeFirstReady(const QStringList &sets, QString *taken,
                                                           Failure *error)
    {
        {
            std::unique_lock guard(lock);
            ++busy;
            for (;;) {
                for (const QString &set : sets) {
                    auto found = idle.find(set);
                    if (found == idle.end() || found->second.empty())
                        continue;
                    auto engine = std::move(found->second.back());
                    found->second.pop_back();
                    if (found->second.empty())
                        idle.erase(found);
                    ++lent[set];
                    lastUse = std::chrono::steady_clock::now();
                    *taken = set;
                    return engine;
                }
                if (std::none_of(sets.begin(), sets.end(),
                                 [this](const QString &set) { return comingOf(set) > 0; }))
                    break;
                changed.wait(guard);
            }
            --busy;
        }
        *taken = sets.front();
        return take(sets.front(), error);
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
        QElapsedTimer clock;
        clock.start();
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
        if (tracing())
            qInfo("ocr: an engine of %s made in %lld ms", qPrintable(set), clock.elapsed());
        return engine;
    }

    void giveBack(const QString &set, std::unique_ptr<tesseract::TessBaseAPI> engine)
    {
        engine->Clear();
        // Short of memory, nothing is kept warm.
        const qint64 available = availableMemory();
        std::unique_lock guard(lock);
        --busy;
        if (--lent[set] == 0)
            lent.erase(set);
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

    int stragglingOf(const QString &set) const
    {
        const auto found = straggling.find(set);
        return found == straggling.end() ? 0 : found->second;
    }

    int comingOf(const QString &set) const
    {
        const auto found = coming.find(set);
        return found == coming.end() ? 0 : found->second;
    }

    // Whether an engine of the set waits warm (`orComing`: or is being made).
    bool warm(const QString &set, bool orComing = false)
    {
        std::lock_guard guard(lock);
        const auto found = idle.find(set);
        return (found != idle.end() && !found->second.empty()) || (orComing && comingOf(set) > 0);
    }

    // Makes an engine of the set ahead of its use, unless `wanted` ones are warm, lent out or
    // being made.
    void makeAhead(const QString &set, int wanted)
    {
        {
            std::lock_guard guard(lock);
            const auto found = idle.find(set);
            const auto out = lent.find(set);
            if ((found != idle.end() ? int(found->second.size()) : 0) + comingOf(set) +
                    (out != lent.end() ? out->second : 0) >=
                wanted)
                return;
            ++coming[set];
        }
        Failure error;
        auto engine = makeEngine(set, &error);
        std::lock_guard guard(lock);
        if (--coming[set] == 0)
            coming.erase(set);
        lastUse = std::chrono::steady_clock::now();
        if (engine && idle[set].size() < kKeptEngines)
            idle[set].push_back(std::move(engine));
        else if (idle[set].empty())
            idle.erase(set);
        changed.notify_all();
    }
};

EnginePool::EnginePool(const QString &dataPath, std::chrono::milliseconds quietTime)
    : state_(std::make_unique<State>(dataPath, quietTime))
{
}

EnginePool::~EnginePool() = default;

QString EnginePool::dataPath() const
{
    return state_->dataPath;
}

int EnginePool::idleEngines() const
{
    std::lock_guard guard(state_->lock);
    return int(state_->idleCount());
}

void EnginePool::releaseIdle()
{
    std::unique_lock guard(state_->lock);
    state_->releaseIdle(guard);
}

void EnginePool::makeAhead(const QString &set, int wanted)
{
    state_->makeAhead(set, std::min(wanted, int(kKeptEngines)));
}

void EnginePool::makeAheadInBackground(const QString &set, int wanted)
{
    std::lock_guard guard(state_->makersLock);
    auto &makers = state_->makers;
    dropEnded(makers);
    makers.push_back(std::async(std::launch::async, [this, set, wanted] {
        const SingleThreadedOpenMP singleThreaded;
        state_->makeAhead(set, std::min(wanted, int(kKeptEngines)));
    }));
}

void EnginePool::makeInTurnInBackground(const std::vector<std::pair<QString, int>> &turns)
{
    std::lock_guard guard(state_->makersLock);
    auto &makers = state_->makers;
    dropEnded(makers);
    makers.push_back(std::async(std::launch::async, [this, turns] {
        const SingleThreadedOpenMP singleThreaded;
        for (const auto &[set, wanted] : turns)
            state_->makeAhead(set, std::min(wanted, int(kKeptEngines)));
    }));
}

bool EnginePool::warmOrComing(const QString &set) const
{
    return state_->warm(set, true);
}

int EnginePool::warmEngines(const QString &set) const
{
    std::lock_guard guard(state_->lock);
    const auto found = state_->idle.find(set);
    return found != state_->idle.end() ? int(found->second.size()) : 0;
}

PageLayout EnginePool::layout(const QStringList &sets, const QImage &grey)
{
    PageLayout found;
    QElapsedTimer clock;
    clock.start();
    QString set;
    auto engine = state_->takeFirstReady(sets, &set, &found.error);
    if (!engine)
        return found;
    const qint64 ready = clock.elapsed();
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    engine->SetSourceResolution(96);
    found = analysedLayout(*engine);
    state_->giveBack(set, std::move(engine));
    if (tracing())
        qInfo("ocr layout %dx%d by %s: engine %lld ms, layout %lld ms, %lld blocks, %lld lines",
              grey.width(), grey.height(), qPrintable(set), ready, clock.elapsed() - ready,
              qlonglong(found.blocks.size()), qlonglong(found.lines.size()));
    return found;
}

std::vector<Pass> EnginePool::readEach(const QStringList &sets, const QImage &grey, double scale,
                                       std::optional<tesseract::PageSegMode> mode,
                                       const std::function<void(qsizetype, const Pass &)> &done)
{
    // What the readings share. A reading cancelled once the choice is settled stops only at the
    // end of the line it reads: the choice does not wait for it (the other groups' models read a
    // Chinese sample a line or two longer than the Chinese ones), so it holds what it needs, and
    // `done` is no longer called once the readings are returned.
    struct Shared {
        std::atomic<bool> cancelled = false;
        QImage grey;
        std::function<void(qsizetype, const Pass &)> done;
        std::mutex lock;
        bool returned = false;
        // By reading, under the pool's lock: it has ended; it was left to stop on its own.
        std::vector<bool> ended;
        std::vector<bool> left;
    };
    auto shared = std::make_shared<Shared>();
    shared->grey = grey;
    shared->done = done;
    shared->ended.assign(size_t(sets.size()), false);
    shared->left.assign(size_t(sets.size()), false);
    std::vector<std::future<Pass>> readings(size_t(sets.size()));
    const auto start = [&](qsizetype i) {
        readings[size_t(i)] =
            std::async(std::launch::async, [this, i, set = sets[i], scale, mode, shared] {
                const SingleThreadedOpenMP singleThreaded;
                Pass pass = read(set, shared->grey, scale, mode, &shared->cancelled);
                if (pass.ok && shared->done) {
                    std::lock_guard guard(shared->lock);
                    if (!shared->returned)
                        shared->done(i, pass);
                }
                // A reading that no other group's can outweigh settles the choice at once.
                if (pass.ok && settlesAlone(set, pass))
                    shared->cancelled = true;
                {
                    std::lock_guard guard(state_->lock);
                    shared->ended[size_t(i)] = true;
                    if (shared->left[size_t(i)] && --state_->straggling[set] == 0)
                        state_->straggling.erase(set);
                }
                state_->changed.notify_all();
                return pass;
            });
    };
    for (qsizetype i = 0; i < sets.size(); ++i) {
        if (i < kGroupsAtOnce || state_->warm(sets[i], true))
            start(i);
    }
    std::vector<Pass> passes;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        if (!readings[size_t(i)].valid()) {
            if (shared->cancelled) {
                passes.emplace_back();
                continue;
            }
            for (qsizetype later = i, started = 0; later < sets.size() && started < kGroupsAtOnce;
                 ++later) {
                if (!readings[size_t(later)].valid()) {
                    start(later);
                    ++started;
                }
            }
        }
        if (shared->cancelled &&
            leaveToStop(sets[i], i, shared->ended, shared->left, std::move(readings[size_t(i)]))) {
            passes.emplace_back();
            continue;
        }
        passes.push_back(readings[size_t(i)].get());
        if (!shared->cancelled && settledBy(sets, passes))
            shared->cancelled = true;
    }
    std::lock_guard guard(shared->lock);
    shared->returned = true;
    return passes;
}

bool EnginePool::leaveToStop(const QString &set, qsizetype i, const std::vector<bool> &ended,
                             std::vector<bool> &left, std::future<Pass> &&reading)
{
    {
        std::lock_guard guard(state_->lock);
        if (ended[size_t(i)])
            return false;
        left[size_t(i)] = true;
        ++state_->straggling[set];
    }
    std::lock_guard guard(state_->makersLock);
    auto &stragglers = state_->stragglers;
    dropEnded(stragglers);
    stragglers.push_back(std::move(reading));
    return true;
}

namespace {

// Each line's characters, with their edges divided by `scale`, by the line's top edge.
std::map<std::pair<int, int>, QList<RecognizedGlyph>> glyphsByLine(tesseract::TessBaseAPI &engine,
                                                                   double scale)
{
    std::map<std::pair<int, int>, QList<RecognizedGlyph>> glyphs;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it)
        return glyphs;
    std::pair<int, int> line;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || glyphs.empty()) {
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            line = {top, left};
        }
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!text)
            continue;
        it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
        RecognizedGlyph glyph;
        glyph.text = QString::fromUtf8(text.get());
        glyph.left = left / scale;
        glyph.right = right / scale;
        glyph.confidence =
            std::clamp(double(it->Confidence(tesseract::RIL_SYMBOL)) / 100.0, 0.0, 1.0);
        glyph.startsWord = it->IsAtBeginningOf(tesseract::RIL_WORD);
        glyphs[line].append(glyph);
    } while (it->Next(tesseract::RIL_SYMBOL));
    return glyphs;
}

} // namespace

Pass EnginePool::read(const QString &set, const QImage &grey, double scale,
                      std::optional<tesseract::PageSegMode> mode,
                      const std::atomic<bool> *cancelled)
{
    Pass pass;
    QElapsedTimer clock;
    clock.start();
    auto engine = state_->take(set, &pass.error, cancelled);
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
            return hasColumns(analysedLayout(*engine).blocks);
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
        state_->giveBack(set, std::move(engine));
        return pass;
    }
    if (outcome != 0) {
        pass.error.failure = RecognitionFailure::engineFailed;
        pass.error.language = set;
        pass.error.message = QStringLiteral("the engine for %1 failed on the image").arg(set);
        state_->giveBack(set, std::move(engine));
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
    auto glyphs = glyphsByLine(*engine, scale);
    for (const auto &[line, characters] : glyphs) {
        for (const RecognizedGlyph &glyph : characters) {
            if (isHan(glyph.text))
                pass.doubt += 1 - glyph.confidence;
        }
    }
    std::vector<BlockLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
        int block = -1;
        do {
            const bool startsBlock = it->IsAtBeginningOf(tesseract::RIL_BLOCK) || block < 0;
            if (startsBlock)
                ++block;
            const bool startsParagraph = startsBlock || it->IsAtBeginningOf(tesseract::RIL_PARA);
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!utf8)
                continue;
            const QString text =
                TesseractRecognizer::removeCjkSpaces(QString::fromUtf8(utf8.get()).trimmed());
            if (text.isEmpty())
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            BlockLine line;
            line.block = block;
            line.line.text = text;
            line.line.box =
                QRectF(left / scale, top / scale, (right - left) / scale, (bottom - top) / scale);
            line.line.confidence =
                std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
            line.line.startsParagraph = startsParagraph;
            if (const auto found = glyphs.find({top, left}); found != glyphs.end())
                line.line.glyphs = found->second;
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    state_->giveBack(set, std::move(engine));
    pass.lines = inReadingOrder(std::move(lines));
    if (tracing())
        qInfo("ocr %s %dx%d, parallel levels %d: engine %lld ms, read %lld ms, confidence "
              "%d, confident characters %d, doubt %.1f, %lld lines: %s",
              qPrintable(set), grey.width(), grey.height(), SingleThreadedOpenMP::activeLevels(),
              ready, clock.elapsed() - ready, pass.confidence, pass.confidentCharacters, pass.doubt,
              qlonglong(pass.lines.size()), qPrintable(allText(pass.lines)));
    return pass;
}

} // namespace vistrel::tess
