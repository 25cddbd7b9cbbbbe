#pragma once

namespace vistrel {

// Makes the AI image window the program's place for AI editing: fills the hand-offs that
// the status menu, the overlay's AI bar, pins and the frame window use. Main thread, once at
// start-up.
void installAIWindow();

} // namespace vistrel
