#pragma once

#include "core/WorkPool.h"
#include "gfx/Parallel.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace vistrel::bench {

// The main of a benchmark program that paints: Qt's painting and text need an application
// object but no display, so the offscreen platform unless the caller chose one. `prepare`
// runs once the application exists, before the first benchmark.
template <typename Application = QGuiApplication>
int runPaintingBenchmarks(int argc, char **argv, const std::function<void()> &prepare = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    gfx::setParallelRunner({workPool()->maxThreadCount(), &forEachOnPool});
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace vistrel::bench
