#pragma once

#include <QByteArray>
#include <QFuture>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

namespace vistrel {

// One target's answer: the bytes (maybe still being made) and the name of their type. A list
// of atoms has the type "ATOM" and the atoms' names as its bytes, one a line. An empty result
// refuses the target.
struct ClipboardAnswer {
    QByteArray type;
    QFuture<QByteArray> data;
};

// What the clipboard held when a request came, target by target: the answer, or nothing for a
// target it refuses. Called on the server's thread (for each target of a MULTIPLE request), so
// it must not touch objects of the main thread.
using ClipboardTargets = std::function<std::optional<ClipboardAnswer>(const QByteArray &target)>;

// Answers other programs' requests for the clipboard's contents from a thread of its own,
// on an X connection of its own. Qt answers on the main thread and writes the whole answer
// from there, piece after piece of up to the server's largest request (16 MB), and converts
// an image to the requested type there too: the interface froze for as long as that took.
// Here the main thread only passes the request on; the selection stays Qt's (its window owns
// it).
//
// A request waits here, not on the main thread, for bytes still being made. An answer that
// fits in one piece is written at once; a larger one goes in pieces (INCR), each written when
// the requestor has deleted the last, and a requestor that goes away or stops reading for ten
// seconds ends its transfer. Any number of transfers run at once; a new request on a window
// and property ends the request or transfer that used them (toolkits ask again on the same
// ones after giving up). A request stamped before the owner took the selection is refused:
// what it asked for is gone. A MULTIPLE request is answered target by target, a refused one
// marked None in its list.
class ClipboardPngServer {
public:
    // Answers `request` (as the server delivered it to the owner's window) from `targets`,
    // or refuses it when the owner no longer owns the selection. False when there is no X
    // connection for it (Qt should answer). Main thread.
    static bool answer(const xcb_selection_request_event_t &request, ClipboardTargets targets);
    // Starts the server, which from then on learns when each owner takes the clipboard: call
    // it before taking the clipboard with contents it is to serve.
    static void prepare();
    // Requests taken and not yet finished: waiting for their bytes or going in pieces.
    static int runningCount();
    // The size of a piece; an answer no larger is written at once.
    static qsizetype pieceBytes();
};

} // namespace vistrel
