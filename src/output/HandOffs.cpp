/*
 * Holds the one HandOffs all callers share, created on first use.
 */
#include "output/HandOffs.h"

namespace vistrel {

HandOffs &HandOffs::shared()
{
    static HandOffs handOffs;
    return handOffs;
}

} // namespace vistrel
