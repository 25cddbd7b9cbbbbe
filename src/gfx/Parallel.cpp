/*
 * Keeps the shared ParallelRunner in a function-local static, initialised on first use by either
 * accessor.
 */
#include "gfx/Parallel.h"

namespace vistrel::gfx {

namespace {

ParallelRunner &runner()
{
    static ParallelRunner shared;
    return shared;
}

} // namespace

void setParallelRunner(ParallelRunner to)
{
    runner() = to;
}

ParallelRunner parallelRunner()
{
    return runner();
}

} // namespace vistrel::gfx
