/*
 * Holds the one hook table, built on first call and shared.
 */
#include "overlay/OverlayHooks.h"

namespace vistrel {

OverlayHooks &OverlayHooks::shared()
{
    static OverlayHooks hooks;
    return hooks;
}

} // namespace vistrel
