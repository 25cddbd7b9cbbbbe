#include "platform/TesseractRecognizer.h"

#include "platform/TesseractEngines.h"
#include "platform/TesseractImage.h"
#include "platform/TesseractLines.h"
#include "platform/TesseractRuns.h"
#include "platform/TesseractScripts.h"
#include "platform/TesseractTable.h"
#include "platform/TesseractViews.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <semaphore>
#include <vector>

namespace vistrel {

using namespace tess;

namespace {

// The engine reads lines of about 10 pixels and more well; smaller ones are read at twice
// the size. Bigger text is never scaled: upscaling interface text of 13–14 px made Chinese
// worse.
constexpr int kSmallLineHeight = 10;
// Blocks side by side this many line heights apart are columns even without a blank stripe
// down the whole image between them.
constexpr double kWideGutter = 1.5;
// The groups whose engines are made side by side when none is warm: the two Chinese models,
// the Latin, the Japanese and the Korean one. Each group reads the sample unless the groups
// before it settle the choice, which mixed Chinese and English text often does not.
constexpr qsizetype kGroupsMadeAhead = 5;
// Lines of mixed text read again with the English model, side by side: each takes a tenth
// of a second or more, and mixed text often has ten of them.
constexpr int kLinesReadAtOnce = 2;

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

Recognition failed(const Failure &failure)
{
    Recognition result;
    result.error = failure.message;
    result.failure = failure.failure;
    result.failedLanguage = failure.language;
    return result;
}

// One reading of the whole image started ahead of the choice of group, on a thread of its own.
// Given up (cancelled, and waited for) when it is not taken.
class EarlyReading {
public:
    using Reader = std::function<Pass(const QString &set, const std::atomic<bool> &stop)>;

    EarlyReading() = default;
    EarlyReading(const EarlyReading &) = delete;
    EarlyReading &operator=(const EarlyReading &) = delete;
    ~EarlyReading() { giveUp(); }

    // Starts the reading by `set`, unless one has started already (from any thread).
    void start(const QString &set, const Reader &reader)
    {
        std::lock_guard guard(lock_);
        if (reading_.valid())
            return;
        set_ = set;
        reading_ =
            std::async(std::launch::async, [reader, set, this] { return reader(set, stop_); });
    }

    // The reading, when it is by `set`; otherwise it is given up.
    std::optional<Pass> resultOf(const QString &set)
    {
        {
            std::lock_guard guard(lock_);
            if (reading_.valid() && set_ == set)
                return reading_.get();
        }
        giveUp();
        return std::nullopt;
    }

    // Cancels the reading and waits for it to stop.
    void giveUp()
    {
        std::lock_guard guard(lock_);
        stop_ = true;
        if (reading_.valid())
            reading_.wait();
    }

private:
    std::mutex lock_;
    QString set_;
    std::atomic<bool> stop_ = false;
    std::future<Pass> reading_;
};

// Cuts of the image read ahead of their use, side by side on at most `workers` threads at once,
// each as soon as it is known: a reading asked for later of a cut with the same pixels takes
// the one made ahead (the engine reads the same pixels the same way).
class ReadAhead {
public:
    using Reader = std::function<Pass(const QImage &cut)>;

    ReadAhead(Reader reader, int workers) : reader_(std::move(reader)), free_(workers) {}
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;
    ~ReadAhead() { finish(); }

    // Starts reading `cut` (from any thread), unless a cut of the same pixels is read already.
    void add(const QImage &cut)
    {
        std::lock_guard guard(lock_);
        for (const Entry &entry : entries_) {
            if (entry.cut == cut)
                return;
        }
        entries_.push_back({cut, std::async(std::launch::async, [this, cut] {
                                     free_.acquire();
                                     Pass read = reader_(cut);
                                     free_.release();
                                     return read;
                                 }).share()});
    }

    // Waits for every reading started.
    void finish()
    {
        std::vector<std::shared_future<Pass>> started;
        {
            std::lock_guard guard(lock_);
            for (const Entry &entry : entries_)
                started.push_back(entry.reading);
        }
        for (const std::shared_future<Pass> &reading : started)
            reading.wait();
    }

    // The reading of a cut with the same pixels as `cut`, once made, if one was started.
    std::optional<Pass> readingOf(const QImage &cut)
    {
        std::shared_future<Pass> found;
        {
            std::lock_guard guard(lock_);
            for (const Entry &entry : entries_) {
                if (entry.cut == cut)
                    found = entry.reading;
            }
        }
        if (!found.valid())
            return std::nullopt;
        return found.get();
    }

private:
    struct Entry {
        QImage cut;
        std::shared_future<Pass> reading;
    };
    Reader reader_;
    std::counting_semaphore<> free_;
    std::mutex lock_;
    std::vector<Entry> entries_;
};

// A column of text of twice this many lines and more is read in bands side by side (as many as
// engines of a language set are kept), each of at least this many lines.
constexpr int kLinesInABand = 6;
constexpr int kBands = 2;

// Reads a column of text in bands cut at the rows `cuts` of the grey image, side by side on as
// many engines of the set as wait warm (one at least: otherwise the bands are read one after
// another, rather than wait for an engine to be made), and puts the lines together top to
// bottom. The engine reads each line on its own, so the bands read as the whole column does.
Pass readInBands(EnginePool &pool, const QString &set, const QImage &grey, double scale,
                 tesseract::PageSegMode mode, const QList<int> &cuts, const std::atomic<bool> *stop)
{
    QList<int> edges{0};
    edges.append(cuts);
    edges.append(grey.height());
    const qsizetype bands = edges.size() - 1;
    std::vector<Pass> parts(static_cast<size_t>(bands));
    onWorkers(bands, std::max(1, pool.warmEngines(set)), [&](qsizetype at) {
        const SingleThreadedOpenMP singleThreaded;
        const QImage band = grey.copy(0, edges[at], grey.width(), edges[at + 1] - edges[at]);
        parts[size_t(at)] = pool.read(set, band, scale, mode, stop);
    });
    Pass whole;
    whole.ok = true;
    qsizetype counted = 0;
    double confidence = 0;
    for (qsizetype at = 0; at < bands; ++at) {
        Pass &part = parts[size_t(at)];
        if (!part.ok)
            return std::move(part);
        for (RecognizedLine &line : part.lines) {
            line.box.translate(0, edges[at] / scale);
            whole.lines.append(std::move(line));
        }
        confidence += double(part.confidence) * double(part.lines.size());
        counted += part.lines.size();
        whole.confidentCharacters += part.confidentCharacters;
        whole.doubt += part.doubt;
    }
    whole.confidence = counted > 0 ? int(std::lround(confidence / double(counted))) : 0;
    return whole;
}

double medianHeight(const QList<QRect> &boxes)
{
    QList<RecognizedLine> lines;
    for (const QRect &box : boxes)
        lines.append(RecognizedLine{QString(), QRectF(box), 0});
    return medianLineHeight(lines);
}

// A cell of a column of codes read again with the Latin model takes its reading where the model
// is at least this sure of it (the model reading a header in Hangul is far less).
constexpr double kSureLatinCell = 0.8;

// Views side by side stand at least this many line heights apart (a blank stripe down the
// whole image): the columns of a page, windows beside each other.
constexpr double kViewGutter = 1.5;

// Views read side by side, each by its own group.
constexpr qsizetype kViewsAtOnce = 2;
// Ink running down this many line heights is a stroke (a frame), no text.
constexpr double kLongStroke = 2.5;

// Moves lines read in a crop `shift` pixels (of the image) right, into the image's place.
void shifted(QList<RecognizedLine> &lines, double shift)
{
    for (RecognizedLine &line : lines) {
        line.box.translate(shift, 0);
        for (RecognizedGlyph &glyph : line.glyphs) {
            glyph.left += shift;
            glyph.right += shift;
        }
    }
}

// Whether the lines the page layout found stand in a table (as joinTableRows finds one, from
// their boxes alone).
bool layoutIsATable(const QList<QRect> &boxes)
{
    QList<RecognizedLine> lines;
    for (const QRect &box : boxes)
        lines.append(RecognizedLine{QString(), QRectF(box), 0});
    const std::vector<bool> inTable = linesInATable(lines);
    return std::find(inTable.begin(), inTable.end(), true) != inTable.end();
}

// Reads pieces of Latin text set one under the other with the Latin group `latin`.
BlockReader latinReader(EnginePool &pool, const QString &latin)
{
    return [&pool, latin](const QImage &pieces) {
        const SingleThreadedOpenMP singleThreaded;
        return pool.read(latin, pieces, 1, tesseract::PSM_SINGLE_BLOCK);
    };
}

// The lines of views that are read again, each view's in its place: where its first line (or
// a line joined across it and the view beside it) was.
QList<RecognizedLine>
withViewsReplaced(const QList<RecognizedLine> &lines, const std::vector<qsizetype> &viewOf,
                  const std::vector<std::vector<qsizetype>> &crossedBy,
                  const std::vector<std::optional<QList<RecognizedLine>>> &again)
{
    QList<RecognizedLine> result;
    std::vector<bool> placed(again.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype view = viewOf[size_t(i)];
        const std::vector<qsizetype> touched =
            view >= 0 ? std::vector<qsizetype>{view} : crossedBy[size_t(i)];
        bool taken = false;
        for (const qsizetype v : touched) {
            if (!again[size_t(v)])
                continue;
            taken = true;
            if (!placed[size_t(v)])
                result.append(*again[size_t(v)]);
            placed[size_t(v)] = true;
        }
        if (!taken)
            result.append(lines[i]);
    }
    return result;
}

// Each view of a selection of several read with the model of its own script: a view that the
// group reading the image was unsure of (another script, read in characters of the group's
// own) is read again by every group, and the one that reads it best gives its lines; so are the
// views that a line joined across the gap between two reaches into (the line is dropped for
// their readings). The columns of a table are no views: the views its rows reach over keep
// their reading. Japanese and Korean lines read so get their Latin read again as the image's
// do.
void readViewsOnTheirOwn(EnginePool &pool, const QStringList &sets, const QString &reading,
                         const QString &latin, const QImage &grey, int background, double scale,
                         QList<RecognizedLine> &lines)
{
    if (lines.isEmpty())
        return;
    const int gutter = std::max(8, int(std::lround(medianLineHeight(lines) * scale * kViewGutter)));
    const QList<View> views = viewsOf(grey, background, gutter);
    if (views.size() < 2)
        return;
    const std::vector<qsizetype> viewOf = viewOfEachLine(lines, views, scale);
    std::vector<QList<RecognizedLine>> inView(size_t(views.size()));
    std::vector<std::vector<qsizetype>> crossedBy(size_t(lines.size()));
    std::vector<bool> crossed(size_t(views.size()), false);
    // The columns of a table stand apart by blank stripes as views do; a line read across them
    // is a row of the table, not lines of two views joined. The views its rows reach over are
    // the table's, read as it was (its rows are put together, their codes kept Latin, later),
    // and so is a view whose every line is a cell of a table: one of its columns (the column of
    // names, which a model reads less surely than codes and numbers, read again by every other
    // group, took a third of the time of a Chinese table and gave nothing).
    const std::vector<bool> inTable = linesInATable(lines);
    std::vector<bool> ofTable(size_t(views.size()), false);
    std::vector<bool> allCells(size_t(views.size()), true);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (viewOf[size_t(i)] >= 0) {
            inView[size_t(viewOf[size_t(i)])].append(lines[i]);
            if (!inTable[size_t(i)])
                allCells[size_t(viewOf[size_t(i)])] = false;
            continue;
        }
        const double left = lines[i].box.left() * scale;
        const double right = lines[i].box.right() * scale;
        for (qsizetype v = 0; v < views.size(); ++v) {
            if (left > views[v].right || right < views[v].left)
                continue;
            if (inTable[size_t(i)]) {
                ofTable[size_t(v)] = true;
                continue;
            }
            crossedBy[size_t(i)].push_back(v);
            crossed[size_t(v)] = true;
        }
    }
    for (qsizetype v = 0; v < views.size(); ++v) {
        if (!inView[size_t(v)].isEmpty() && allCells[size_t(v)])
            ofTable[size_t(v)] = true;
    }
    std::vector<std::optional<QList<RecognizedLine>>> again(size_t(views.size()));
    bool any = false;
    for (qsizetype v = 0; v < views.size(); ++v) {
        // A view that lines joined across the gap reach into is read by every group too: what
        // those lines read of it says little.
        const bool doubtful =
            !ofTable[size_t(v)] && (crossed[size_t(v)] || doubtfulView(reading, inView[size_t(v)]));
        if (tracing())
            qInfo("ocr: the view at %d-%d, %lld lines read with confidence %.2f%s%s", views[v].left,
                  views[v].right, qlonglong(inView[size_t(v)].size()),
                  viewConfidence(inView[size_t(v)]), crossed[size_t(v)] ? ", lines across" : "",
                  ofTable[size_t(v)] ? ", a table's" : "");
        if (!doubtful)
            continue;
        // The view with half the gutter of blank around it.
        const int left = std::max(0, views[v].left - gutter / 2);
        const int right = std::min(grey.width() - 1, views[v].right + gutter / 2);
        const QImage crop = grey.copy(left, 0, right - left + 1, grey.height());
        // The image's reader reads the view again only where lines reach across into it; its
        // lines of a view of its own stand otherwise.
        QStringList readers = sets;
        if (!crossed[size_t(v)])
            readers.removeAll(reading);
        const std::vector<Pass> passes =
            pool.readEach(readers, crop, scale, tesseract::PSM_SINGLE_COLUMN);
        // Another group reads the view only where it is sure of it: a view of a Korean label
        // and codes in Latin letters is read by no group surely, and stays the image's reader's.
        qsizetype at = chooseGroup(readers, passes);
        if (at >= 0 && !sureOf(readers[at], passes[size_t(at)]))
            at = readers.indexOf(reading);
        if (at < 0 || !passes[size_t(at)].ok)
            continue;
        if (tracing())
            qInfo("ocr: the view at %d-%d is read by %s", views[v].left, views[v].right,
                  qPrintable(readers[at]));
        QList<RecognizedLine> read = passes[size_t(at)].lines;
        shifted(read, left / scale);
        if (!readers[at].split(QLatin1Char('+')).contains(QLatin1String("eng")))
            readLatinRunsAgain(latinReader(pool, latin), grey, background, scale, read);
        again[size_t(v)] = std::move(read);
        any = true;
    }
    if (any)
        lines = withViewsReplaced(lines, viewOf, crossedBy, again);
}

} // namespace

TesseractRecognizer::TesseractRecognizer(const QString &dataPath,
                                         std::chrono::milliseconds quietTime)
    : pool_(std::make_unique<EnginePool>(dataPath.isEmpty() ? defaultDataPath() : dataPath,
                                         quietTime))
{
}

TesseractRecognizer::~TesseractRecognizer() = default;

int TesseractRecognizer::idleEngines() const
{
    return pool_->idleEngines();
}

void TesseractRecognizer::releaseIdleEngines()
{
    pool_->releaseIdle();
}

QString TesseractRecognizer::dataPath() const
{
    return pool_->dataPath();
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
    // A small image is its own sample, and its reading is the recognition. A sample cut from
    // a larger image is read by the Chinese models without the English one, in half the time
    // (the lines with Latin letters are read with it later); an image that is its own sample is
    // read with both, which also tells mixed Chinese and English text from English text.
    const bool sampleIsImage = ownSample(prepared.grey);
    QStringList sampleSets;
    for (const QString &set : sets)
        sampleSets.append(!sampleIsImage && set.startsWith(QLatin1String("chi_"))
                              ? set.section(QLatin1Char('+'), 0, 0)
                              : set);
    // The page layout does not depend on the model: it is found by the English engine when it
    // is warm, else by the first engine made (on a first reading the Korean model is made in a
    // fifth of the time of the English one, which takes a Chinese model's time).
    const QString layoutSet =
        QFileInfo::exists(QDir(pool_->dataPath()).filePath(QStringLiteral("eng.traineddata")))
            ? QStringLiteral("eng")
            : sets.front().section(QLatin1Char('+'), 0, 0);
    // Engines not warm yet (the first reading after start, or after the quiet time) are made
    // side by side, each on a thread of its own, while the first of them finds the layout:
    // English and Japanese text would otherwise wait for the Chinese models to be made one
    // after another. The readings after the layout wait for their engines instead of making
    // them again, and the recognition does not wait for those it turns out not to need (a
    // sure Korean reading settles the choice before the Chinese models are made).
    const bool warm = pool_->warmOrComing(layoutSet);
    QStringList ahead{layoutSet};
    for (const QString &set : sampleSets.first(std::min(sampleSets.size(), kGroupsMadeAhead))) {
        if (!ahead.contains(set))
            ahead.append(set);
    }
    for (const QString &set : ahead) {
        if (!pool_->warmOrComing(set))
            pool_->makeAheadInBackground(set);
    }
    // The page layout of the whole selection: its lines are the sample that chooses the
    // script, and its blocks tell whether the text stands in columns.
    const PageLayout page = pool_->layout(ahead, grey);
    if (!page.ok)
        return failed(page.error);
    const QList<QRect> lines = sampleLines(page.lines, page.lineBlocks);
    // Columns stand apart by a blank stripe down the whole image, or, where frames, title
    // bars or the desktop between two views run down between them, by a wide gutter; a
    // column of labels beside their texts ("ASN1 解析器：找不到元素") is no column of its own.
    const bool columns =
        hasColumns(page.blocks) &&
        (mayHaveColumns(grey) ||
         (!lines.isEmpty() && hasColumns(page.blocks, int(medianHeight(lines) * kWideGutter))));
    const std::optional<tesseract::PageSegMode> wholeMode =
        columns ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_COLUMN;
    double scale = 1;
    if (!lines.isEmpty() && medianHeight(lines) < kSmallLineHeight &&
        qint64(grey.width()) * grey.height() * 4 <= kMaxPixels) {
        scale = 2;
        grey = doubled(grey);
    }
    QImage sample = grey;
    std::optional<tesseract::PageSegMode> sampleMode = wholeMode;
    if (!sampleIsImage && !lines.isEmpty()) {
        sample = linesSample(prepared.grey, prepared.background, lines);
        if (scale > 1)
            sample = doubled(sample);
        sampleMode = tesseract::PSM_SINGLE_BLOCK;
    } else if (!sampleIsImage) {
        // No line found by the layout: a band of the lines with the most ink.
        sample = grey.copy(sampleBand(grey, prepared.background));
        sampleMode = std::nullopt;
    }

    // One column of many lines is read in bands side by side. Where it is cut depends on the
    // image alone, so the same image always reads the same.
    QList<int> cuts;
    if (!columns && page.lines.size() >= 2 * kLinesInABand) {
        QList<QRect> scaled;
        for (const QRect &line : page.lines)
            scaled.append(QRect(line.topLeft() * scale, line.size() * scale));
        cuts = bandCuts(grey, prepared.background, scaled, kBands, kLinesInABand);
    }
    const auto readWhole = [this, &grey, scale, wholeMode, &cuts](const QString &set,
                                                                  const std::atomic<bool> *stop) {
        if (cuts.isEmpty())
            return pool_->read(set, grey, scale, wholeMode, stop);
        return readInBands(*pool_, set, grey, scale, *wholeMode, cuts, stop);
    };
    // The whole image is read as soon as one group's reading of the sample makes it the
    // likely reader (likelyReader), while the other groups still read the sample; that
    // reading is used when the choice falls on the group, and given up otherwise. Either way
    // the outcome is that of reading after the choice.
    EarlyReading early;
    const auto sampleRead = [&](qsizetype i, const Pass &pass) {
        if (sampleIsImage || lines.isEmpty() || !likelyReader(sampleSets, i, pass))
            return;
        early.start(sampleSets[i], [&readWhole](const QString &set, const std::atomic<bool> &stop) {
            const SingleThreadedOpenMP singleThreaded;
            return readWhole(set, &stop);
        });
    };

    // Which script: every group reads the sample, side by side, and the readings alone
    // decide (chooseGroup). Another group than the first that cannot read is left out.
    std::vector<Pass> passes = pool_->readEach(sampleSets, sample, scale, sampleMode, sampleRead);
    // The first group must be able to read (a reading cancelled because another group's
    // settled the choice is no failure).
    const auto cannotRead = [](const Pass &pass) {
        return !pass.ok && pass.error.failure != RecognitionFailure::none;
    };
    if (cannotRead(passes.front()))
        return failed(passes.front().error);
    // Very small text the layout did not measure is read at twice the size, the choice of
    // script included. The lines are measured in the first group's reading, or in the one
    // that settled the choice alone (the others may have been cancelled).
    const qsizetype settling = chooseGroup(sampleSets, passes);
    if (settling < 0)
        return failed(passes.front().error);
    const Pass &measured = settlesAlone(sampleSets[settling], passes[size_t(settling)])
                               ? passes[size_t(settling)]
                               : passes.front();
    if (lines.isEmpty() && !measured.lines.isEmpty() &&
        medianLineHeight(measured.lines) < kSmallLineHeight &&
        qint64(grey.width()) * grey.height() * 4 <= kMaxPixels) {
        scale = 2;
        grey = doubled(grey);
        sample = sampleIsImage ? grey : doubled(sample);
        passes = pool_->readEach(sampleSets, sample, scale, sampleMode);
        if (cannotRead(passes.front()))
            return failed(passes.front().error);
    }
    qsizetype at = chooseGroup(sampleSets, passes);
    if (at < 0)
        return failed(passes.front().error);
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
            passes[size_t(i)] = pool_->read(sets[i], sample, scale, sampleMode);
            again = true;
        }
        if (again)
            at = chooseGroup(sampleSets, passes);
    }
    QString chosen = sets[at];
    QString reading = sampleSets[at];
    if (tracing())
        qInfo("ocr: %lld layout lines, %lld in the sample, scale %g: %s reads the image",
              qlonglong(page.lines.size()), qlonglong(lines.size()), scale, qPrintable(reading));
    // Whether the lines the page layout found stand in a table (the views and the cells below).
    const bool layoutTable = layoutIsATable(page.lines);
    // Views of different scripts side by side (a Korean window beside an English one): where the
    // sample's lines of each view are read surely, in its own script, by a group of the view's
    // own, each view is read by that group alone, the views side by side, instead of the whole
    // image by one group and then the views it was unsure of again by every group. A table's
    // columns stand apart as views do, and are no views.
    const int gutter =
        lines.isEmpty() ? 0
                        : std::max(8, int(std::lround(medianHeight(lines) * scale * kViewGutter)));
    const QList<View> views = sampleIsImage || lines.isEmpty()
                                  ? QList<View>()
                                  : viewsOf(grey, prepared.background, gutter);
    std::vector<qsizetype> viewGroups;
    if (views.size() >= 2 && !layoutTable) {
        QList<RecognizedLine> sampled;
        for (const QRect &line : lines)
            sampled.append(RecognizedLine{QString(), QRectF(line), 0});
        viewGroups = groupsOfViews(
            sampleSets, passesByView(passes, linesSamplePlaces(prepared.grey, lines),
                                     viewOfEachLine(sampled, views, scale), views.size()));
    }
    if (tracing()) {
        for (size_t v = 0; v < viewGroups.size(); ++v)
            qInfo("ocr: the view at %d-%d is read by %s alone", views[qsizetype(v)].left,
                  views[qsizetype(v)].right, qPrintable(sampleSets[viewGroups[v]]));
    }
    // Where the sample does not tell the two Chinese scripts apart clearly, the lines with
    // characters of two forms decide once the image is read (below); the other Chinese model
    // reads the whole image meanwhile, so that where they give it the text the result does not
    // wait for a second reading of the whole image. Given up where they do not.
    const bool hanUnclear = !sampleIsImage && viewGroups.empty() &&
                            reading.startsWith(QLatin1String("chi_")) &&
                            !hanScriptsClear(sampleSets, passes);
    const qsizetype otherHan = hanUnclear ? sampleSets.indexOf(otherHanSet(reading)) : -1;
    // When the sample has Latin letters, lines of the image will likely be read again with the
    // English model: its engines, one for each line read at once, are made while the image is
    // read, and one of the other Chinese script's where the forms may still give it the text.
    std::vector<std::future<void>> madeAhead;
    if (reading != chosen && hasLatinLetters(passes[size_t(at)].lines)) {
        QStringList wanted(kLinesReadAtOnce, chosen);
        if (otherHan >= 0)
            wanted.append(sets[otherHan]);
        for (const QString &set : wanted) {
            madeAhead.push_back(std::async(std::launch::async, [this, set] {
                const SingleThreadedOpenMP singleThreaded;
                pool_->makeAhead(set, kLinesReadAtOnce);
            }));
        }
    }
    // The page layout leaves most cells of a table out; they are read on their own below, on
    // as many engines of the group as wait warm: on a first reading a second one is made while
    // the image is read (read on one, the cells took a third of a Chinese table's time).
    const bool table = viewGroups.empty() && !sampleIsImage && layoutTable;
    // Where the lines of two forms may still give the text to the other Chinese group, that
    // engine waits for them (below): on a first reading it was made side by side with the
    // engines below and the two readings of the image, too late for the cells, and for nothing
    // where the other group took the text.
    if (table && otherHan < 0)
        pool_->makeAheadInBackground(reading, kLinesReadAtOnce);
    // Those cells are often codes in Latin letters that the group's whole set reads again: an
    // engine of it is made meanwhile, and one of the other Chinese group's whole set where the
    // forms may still give that group the text (on a first reading they were made once the
    // codes were read, a fifth of the table's time).
    if (table && reading != chosen) {
        pool_->makeAheadInBackground(chosen, kLinesReadAtOnce);
        if (otherHan >= 0)
            pool_->makeAheadInBackground(sets[otherHan], kLinesReadAtOnce);
    }
    EarlyReading otherEarly;
    if (otherHan >= 0) {
        // The lines of two forms are read by that group while its engine still reads the image:
        // a second one is made meanwhile (on a first reading it was made once those lines were
        // cut out, a fifth of the table's time), and the lines left out read on both.
        pool_->makeAheadInBackground(sampleSets[otherHan], kLinesReadAtOnce);
        otherEarly.start(sampleSets[otherHan],
                         [&readWhole](const QString &set, const std::atomic<bool> &stop) {
                             const SingleThreadedOpenMP singleThreaded;
                             return readWhole(set, &stop);
                         });
    }
    Pass final;
    if (sampleIsImage) {
        final = passes[size_t(at)];
    } else if (!viewGroups.empty()) {
        // Each view is read below.
        early.giveUp();
        final.ok = true;
    } else {
        // Lines are read again beside the reading's engine afterwards, and the next image is
        // read in bands side by side: a second engine is made while the image is read (not on
        // the first reading, which makes engines enough already).
        if (warm) {
            madeAhead.push_back(std::async(std::launch::async, [this, reading] {
                const SingleThreadedOpenMP singleThreaded;
                pool_->makeAhead(reading, kLinesReadAtOnce);
            }));
        }
        std::optional<Pass> read = early.resultOf(reading);
        final = read ? std::move(*read) : readWhole(reading, nullptr);
    }
    if (!final.ok)
        return failed(final.error);
    const auto lineReader = [this](const QString &set) {
        return [this, set](const QImage &line) {
            const SingleThreadedOpenMP singleThreaded;
            return pool_->read(set, line, 1, tesseract::PSM_SINGLE_LINE);
        };
    };
    // Lines the reading cut short or left out are read on their own by the same group.
    const auto keepEveryLine = [&](Pass &read, const QString &set, const QImage &image,
                                   const std::function<void(const RecognizedLine &)> &found = {}) {
        keepLinesWhole(lineReader(set), set, image, prepared.background, scale, read.lines,
                       std::clamp(pool_->warmEngines(set), 1, kLinesReadAtOnce));
        const auto readPiece = [this, &set](const QImage &piece, bool severalLines) {
            const SingleThreadedOpenMP singleThreaded;
            return pool_->read(set, piece, 1,
                               severalLines ? tesseract::PSM_SINGLE_BLOCK
                                            : tesseract::PSM_SINGLE_LINE);
        };
        keepEveryInkLine(readPiece, set, image, prepared.background, scale, read.lines,
                         std::clamp(pool_->warmEngines(set), 1, kLinesReadAtOnce), found);
    };
    // Where the sample did not tell the two Chinese scripts apart clearly (a table whose sampled
    // lines were mostly codes and numbers, text of few forms), the lines read that hold
    // characters the two scripts write apart are read by both Chinese groups side by side: the
    // script of the text decides, the order of the languages only where the text tells nothing.
    if (hanUnclear) {
        const QList<QRect> forms = formLines(final.lines, scale);
        const qsizetype other = otherHan;
        if (!forms.isEmpty() && other >= 0) {
            // At twice the size: there the models tell the finer strokes of the two forms
            // apart ("奧" and "奥"), where at the size of interface text the model of the other
            // script was as sure of its forms.
            const QImage more = doubled(linesSample(grey, prepared.background, forms));
            const std::vector<Pass> read = pool_->readEach({reading, sampleSets[other]}, more,
                                                           2 * scale, tesseract::PSM_SINGLE_BLOCK);
            if (read[0].ok && read[1].ok) {
                const double below = double(sample.height()) / scale;
                std::vector<Pass> both = passes;
                both[size_t(at)] = withSecondSample(passes[size_t(at)], read[0], below);
                both[size_t(other)] = withSecondSample(passes[size_t(other)], read[1], below);
                const qsizetype again = chooseGroup(sampleSets, both);
                if (tracing() && again >= 0)
                    qInfo("ocr: %lld lines with characters of two forms read by both Chinese "
                          "models: %s reads",
                          qlonglong(forms.size()), qPrintable(sampleSets[again]));
                if (again == other) {
                    at = other;
                    chosen = sets[at];
                    reading = sampleSets[at];
                    std::optional<Pass> read = otherEarly.resultOf(reading);
                    final = read ? std::move(*read) : readWhole(reading, nullptr);
                    if (!final.ok)
                        return failed(final.error);
                }
            }
        }
    }
    otherEarly.giveUp();
    // The second engines of the group that reads the table, which read beside the first ones on
    // later readings (and on this one, for the codes, where one is made by then), one after
    // another: made side by side, they slowed down the readings of this one.
    if (table && (otherHan >= 0 || reading != chosen)) {
        std::vector<std::pair<QString, int>> turns{{reading, kLinesReadAtOnce}};
        if (reading != chosen)
            turns.emplace_back(chosen, kLinesReadAtOnce);
        pool_->makeInTurnInBackground(turns);
    }
    const auto withoutLatin = [](const QString &set) {
        return !set.split(QLatin1Char('+')).contains(QLatin1String("eng"));
    };
    // What follows a reading by `set` (`model` is its group's whole set) of `image`: the lines
    // it left out, then its Latin read again. Chinese read without the English model has the
    // lines in which it doubted Latin letters read again with it. The Japanese and Korean
    // models read Latin text badly, whether a view of its own or words and marks inside their
    // lines: the Latin model reads it again, all in one image.
    const auto latinAgain = [&](Pass &read, const QString &set, const QString &model,
                                const QImage &image, ReadAhead *ahead = nullptr) {
        if (set != model) {
            const LineReader readLine = lineReader(model);
            readLatinLinesAgain(
                [&](const QImage &line) {
                    std::optional<Pass> made = ahead ? ahead->readingOf(line) : std::nullopt;
                    return made ? std::move(*made) : readLine(line);
                },
                image, scale, read.lines,
                std::clamp(pool_->warmEngines(model), 1, kLinesReadAtOnce));
        }
        if (withoutLatin(model))
            readLatinRunsAgain(latinReader(*pool_, latinSet(languages)), image, prepared.background,
                               scale, read.lines);
    };
    bool latinCells = withoutLatin(chosen);
    if (viewGroups.empty()) {
        // The lines the layout left out (the cells of a table, often codes in Latin letters) that
        // the group's whole set reads again are read so as soon as each is read, beside the
        // others, on the engines of the whole set that wait warm (read after all of them, the
        // codes of a Chinese table took a tenth of its time).
        const int aheadWorkers = reading != chosen ? pool_->warmEngines(chosen) : 0;
        ReadAhead ahead(lineReader(chosen), std::max(1, aheadWorkers));
        keepEveryLine(final, reading, grey, [&](const RecognizedLine &line) {
            if (aheadWorkers == 0)
                return;
            if (const std::optional<QRect> cut = latinLineCut(line, grey, scale))
                ahead.add(grey.copy(*cut));
        });
        ahead.finish();
        for (std::future<void> &made : madeAhead)
            made.wait();
        latinAgain(final, reading, chosen, grey, &ahead);
        readViewsOnTheirOwn(*pool_, sets, chosen, latinSet(languages), grey, prepared.background,
                            scale, final.lines);
    } else {
        // The views side by side, each with the half of the gutter beside it, its lines left to
        // right in the order of the views.
        std::vector<Pass> inViews(views.size());
        onWorkers(views.size(), kViewsAtOnce, [&](qsizetype v) {
            const SingleThreadedOpenMP singleThreaded;
            const int left = std::max(0, views[v].left - gutter / 2);
            const QImage crop = viewImage(grey, prepared.background, views[v], gutter / 2,
                                          int(medianHeight(lines) * scale * kLongStroke));
            const qsizetype group = viewGroups[size_t(v)];
            Pass read = pool_->read(sampleSets[group], crop, scale, tesseract::PSM_SINGLE_COLUMN);
            if (read.ok) {
                keepEveryLine(read, sampleSets[group], crop);
                latinAgain(read, sampleSets[group], sets[group], crop);
                // The Latin model reads the lines of a view better cut out and set one under
                // the other than the view whole, where it read a quote mark before lines that
                // begin with "%s" or a capital: as those of a Japanese view are.
                if (sets[group] == latinSet(languages))
                    readLatinRunsAgain(latinReader(*pool_, sets[group]), crop, prepared.background,
                                       scale, read.lines);
            }
            shifted(read.lines, left / scale);
            inViews[size_t(v)] = std::move(read);
        });
        for (Pass &read : inViews) {
            if (!read.ok)
                return failed(read.error);
            final.lines.append(std::move(read.lines));
        }
        latinCells = std::any_of(viewGroups.begin(), viewGroups.end(),
                                 [&](qsizetype group) { return withoutLatin(sets[group]); });
    }
    // Codes in Latin letters in a table read by the Japanese or Korean model.
    LatinReader readCellsAsLatin;
    if (latinCells) {
        const QString latin = latinSet(languages);
        readCellsAsLatin = [this, latin, &grey, &prepared, scale](QList<RecognizedLine> &cells,
                                                                  const QList<qsizetype> &which) {
            readAsLatin(latinReader(*pool_, latin), grey, prepared.background, scale, cells, which,
                        kSureLatinCell);
        };
    }
    joinTableRows(final.lines, readCellsAsLatin);
    keepParagraphBreaks(final.lines);
    for (RecognizedLine &line : final.lines) {
        line.box.translate(-prepared.origin);
        line.box = QRectF(line.box.topLeft() / prepared.scale, line.box.size() / prepared.scale);
        for (RecognizedGlyph &glyph : line.glyphs) {
            glyph.left = (glyph.left - prepared.origin.x()) / prepared.scale;
            glyph.right = (glyph.right - prepared.origin.x()) / prepared.scale;
        }
    }
    result.lines = final.lines;
    return result;
}

} // namespace vistrel
