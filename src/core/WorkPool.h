#pragma once

#include <QThreadPool>

#include <functional>

namespace vistrel {

// The threads of the program's own long work: encoding, decoding, finishing, recognition,
// capture, the building of requests. Never Qt's global pool: Qt's raster painting and image
// conversions split large fills over that one and make the calling thread (the main thread,
// when a toast or a window paints) wait until they have run, so work of ours queued there
// froze the interface for as long as it lasted.
//
// As many threads as the machine has cores (two at least), as the global pool had when our
// work ran there: the pools are apart, so Qt's own threads are always free to take a paint's
// parts at once, and the system shares the cores out between them (a core fewer made every
// save a seventh slower on eight cores). Made on first use; it lives as long as the process.
QThreadPool *workPool();

// Runs work(i) for every i in [0, count) side by side on idle threads of the work pool and
// on the calling thread, and returns once every item is done. Safe from a task of the pool
// itself, however full the pool is: the calling thread takes every item no other thread has
// taken, and waits only for items some running thread is working on, never for a helper
// still queued behind other work (which would deadlock once every thread waits so).
void forEachOnPool(int count, const std::function<void(int)> &work);

} // namespace vistrel
