#pragma once

#include "hud/TemplateIcon.h"

namespace vistrel {

// Three 20 × 20 point template icons drawn in code for the tools that have no symbol:
// text recognition, the shape tool and the AI request. Each is made once, on first use
// (main thread only).
class ToolIcons {
public:
    static const TemplateIcon &ocr();
    static const TemplateIcon &shapes();
    static const TemplateIcon &ai();
};

} // namespace vistrel
