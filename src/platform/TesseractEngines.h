#pragma once

#include "platform/TesseractLines.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <tesseract/publictypes.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The engines of TesseractRecognizer and the readings they make.
namespace vistrel::tess {

// While an object of this class lives, the engine readings on its thread run single-threaded:
// Tesseract runs parts of its networks on four OpenMP threads, which costs more than twice the
// CPU for the same wall time and waits many times longer on a busy machine.
class SingleThreadedOpenMP {
public:
    SingleThreadedOpenMP();
    ~SingleThreadedOpenMP();
    SingleThreadedOpenMP(const SingleThreadedOpenMP &) = delete;
    SingleThreadedOpenMP &operator=(const SingleThreadedOpenMP &) = delete;

    // The current limit of nested parallel regions on this thread (-1 without OpenMP).
    static int activeLevels();

private:
    int saved_ = 1;
};

// What the automatic page layout of a whole image found: its blocks of text and, in the
// engine's order, the boxes of their lines with the number of the block of each.
struct PageLayout {
    QList<LayoutBlock> blocks;
    QList<QRect> lines;
    QList<int> lineBlocks;
    bool ok = false;
    Failure error;
};

// Engines by language set, made on the thread that first needs them, kept after use and lent
// to one reading at a time. Engines left idle for the quiet time are let go (they take tens
// of megabytes each), as they are at once when the system is short of memory.
class EnginePool {
public:
    EnginePool(const QString &dataPath, std::chrono::milliseconds quietTime);
    ~EnginePool();
    EnginePool(const EnginePool &) = delete;
    EnginePool &operator=(const EnginePool &) = delete;

    QString dataPath() const;
    int idleEngines() const;
    void releaseIdle();

    // Makes an engine of the set ahead of its use, unless `wanted` ones (at most the number
    // kept) are warm, lent out or being made; a reading that needs the set meanwhile waits for it
    // rather than making another.
    void makeAhead(const QString &set, int wanted = 1);
    // The same without waiting: the engines are made on a thread of the pool's own (the pool
    // waits for it when it goes), so that a reading that does not need them is not held up.
    void makeAheadInBackground(const QString &set, int wanted = 1);
    // The same for several sets, one after another on one thread, in order: each (set, wanted)
    // is made unless `wanted` engines of the set are warm, lent out or being made. Made so, the
    // first is ready sooner than beside the others, and they hold up the readings less.
    void makeInTurnInBackground(const std::vector<std::pair<QString, int>> &turns);
    bool warmOrComing(const QString &set) const;
    // How many engines of the set wait warm.
    int warmEngines(const QString &set) const;

    // The page layout of a grey image, by the first engine of `sets` that waits warm, or else
    // by the first one made of those being made (the first set's is made when none is): the
    // layout does not depend on the model, and on a first reading the Korean model is made in
    // a fifth of the time of the English one.
    PageLayout layout(const QStringList &sets, const QImage &grey);

    // One reading of a grey image by the engine of a language set. Boxes are divided by
    // `scale` (the factor the image was enlarged by). Without a `mode`, the page layout is
    // asked whether the text stands in columns (kept as blocks) or is one column of lines.
    // A reading stops early, not ok, once `cancelled` is set.
    Pass read(const QString &set, const QImage &grey, double scale = 1,
              std::optional<tesseract::PageSegMode> mode = std::nullopt,
              const std::atomic<bool> *cancelled = nullptr);

    // The readings of one image by several groups, side by side, each on a thread of its
    // own: the wall time of the slowest reading instead of their sum. Once the readings taken
    // in order settle the choice of group (settledBy), those still running are cancelled and
    // come back not ok at once: they stop on their own at the end of the line they read, and a
    // reading that needs the engine of one waits for it. Engines not warm yet are made two at a
    // time, in order. `done` is called with each reading (by its index in `sets`) as soon as it is
    // made, on the thread that made it.
    std::vector<Pass> readEach(const QStringList &sets, const QImage &grey, double scale,
                               std::optional<tesseract::PageSegMode> mode,
                               const std::function<void(qsizetype, const Pass &)> &done = {});

private:
    // Leaves the reading `i` of `set`, cancelled, to stop on its own, unless it has ended
    // already (`ended`); `left` notes it. Whether it was left.
    bool leaveToStop(const QString &set, qsizetype i, const std::vector<bool> &ended,
                     std::vector<bool> &left, std::future<Pass> &&reading);

    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vistrel::tess
