#include "platform/TesseractRecognizer.h"

#include "platform/TesseractEngines.h"
#include "platform/TesseractImage.h"
#include "platform/TesseractLines.h"
#include "platform/TesseractScripts.h"

#include <QFileInfo>

#include <future>
#include <optional>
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
// the Latin one and the Japanese one (which of them reads is settled before the later ones
// are asked).
constexpr qsizetype kGroupsMadeAhead = 4;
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

double medianHeight(const QList<QRect> &boxes)
{
    QList<RecognizedLine> lines;
    for (const QRect &box : boxes)
        lines.append(RecognizedLine{QString(), QRectF(box), 0});
    return medianLineHeight(lines);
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
    const QString layoutSet = sets.front().section(QLatin1Char('+'), 0, 0);
    // Engines not warm yet (the first reading after start, or after the quiet time) are made
    // side by side, each on a thread of its own, while the first of them finds the layout:
    // English and Japanese text would otherwise wait for the Chinese models to be made one
    // after another. The readings after the layout wait for their engines instead of making
    // them again.
    std::vector<std::future<void>> makers;
    QStringList ahead{layoutSet};
    for (const QString &set : sampleSets.first(std::min(sampleSets.size(), kGroupsMadeAhead))) {
        if (!ahead.contains(set))
            ahead.append(set);
    }
    for (const QString &set : ahead) {
        if (pool_->warmOrComing(set))
            continue;
        makers.push_back(std::async(std::launch::async, [this, set] {
            const SingleThreadedOpenMP singleThreaded;
            pool_->makeAhead(set);
        }));
    }
    // The page layout of the whole selection: its lines are the sample that chooses the
    // script, and its blocks tell whether the text stands in columns.
    const PageLayout page = pool_->layout(layoutSet, grey);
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

    // Which script: every group reads the sample, side by side, and the readings alone
    // decide (chooseGroup). The first group must be able to read; another one that cannot is
    // left out.
    std::vector<Pass> passes = pool_->readEach(sampleSets, sample, scale, sampleMode);
    if (!passes.front().ok)
        return failed(passes.front().error);
    // Very small text the layout did not measure is read at twice the size, the choice of
    // script included.
    if (lines.isEmpty() && !passes.front().lines.isEmpty() &&
        medianLineHeight(passes.front().lines) < kSmallLineHeight &&
        qint64(grey.width()) * grey.height() * 4 <= kMaxPixels) {
        scale = 2;
        grey = doubled(grey);
        sample = sampleIsImage ? grey : doubled(sample);
        passes = pool_->readEach(sampleSets, sample, scale, sampleMode);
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
            passes[size_t(i)] = pool_->read(sets[i], sample, scale, sampleMode);
            again = true;
        }
        if (again)
            at = chooseGroup(sampleSets, passes);
    }
    const QString chosen = sets[at];
    const QString reading = sampleSets[at];
    if (tracing())
        qInfo("ocr: %lld layout lines, %lld in the sample, scale %g: %s reads the image",
              qlonglong(page.lines.size()), qlonglong(lines.size()), scale, qPrintable(reading));
    // When the sample has Latin letters, lines of the image will likely be read again with the
    // English model: its engines, one for each line read at once, are made while the image is
    // read.
    std::vector<std::future<void>> madeAhead;
    if (reading != chosen && hasLatinLetters(passes[size_t(at)].lines)) {
        for (int i = 0; i < kLinesReadAtOnce; ++i) {
            madeAhead.push_back(std::async(std::launch::async, [this, chosen] {
                const SingleThreadedOpenMP singleThreaded;
                pool_->makeAhead(chosen, kLinesReadAtOnce);
            }));
        }
    }
    Pass final = sampleIsImage ? passes[size_t(at)] : pool_->read(reading, grey, scale, wholeMode);
    if (!final.ok)
        return failed(final.error);
    const auto lineReader = [this](const QString &set) {
        return [this, set](const QImage &line) {
            const SingleThreadedOpenMP singleThreaded;
            return pool_->read(set, line, 1, tesseract::PSM_SINGLE_LINE);
        };
    };
    keepLinesWhole(lineReader(reading), reading, grey, prepared.background, scale, final.lines);
    const auto readPiece = [this, &reading](const QImage &piece, bool severalLines) {
        return pool_->read(reading, piece, 1,
                           severalLines ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE);
    };
    keepEveryInkLine(readPiece, reading, grey, prepared.background, scale, final.lines);
    for (std::future<void> &made : madeAhead)
        made.wait();
    if (reading != chosen)
        readLatinLinesAgain(lineReader(chosen), grey, scale, final.lines, kLinesReadAtOnce);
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
