#include "overlay/Handoffs.h"

namespace vistrel {

OverlayHandoffs &OverlayHandoffs::shared()
{
    static OverlayHandoffs handoffs;
    return handoffs;
}

} // namespace vistrel
