#pragma once

namespace vistrel {

class OverlayView;

// A pop-up list or menu borrows the overlay's keyboard grab while it is open and lets go of
// the keyboard when it closes. Call this when it has closed: the overlay window takes the
// grab back once the current event is done, and the keys go to the text being typed, else
// to the overlay.
void takeKeyboardBackLater(OverlayView &view);

// The keys go to the text being typed, else to the overlay (after a click in a bar).
void giveKeysBack(OverlayView &view);

} // namespace vistrel
