#pragma once

namespace vistrel {

// Switches on the capture overlay's options bar (every tool's settings) and the typing of
// annotation text, by installing their overlay hooks. Call once at start-up, on the main
// thread, before the first capture.
void installOverlayOptions();

} // namespace vistrel
