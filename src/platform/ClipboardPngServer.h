#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace vistrel {

// Answers other programs' requests for the clipboard's contents from a thread of its own,
// on an X connection of its own. Qt answers on the main thread and writes the whole answer
// from there, piece after piece of up to the server's largest request (16 MB): the PNG of a
// large image froze the interface for as long as the server took to read it. Here the main
// thread only passes the request on; the selection stays Qt's (its window owns it and keeps
// answering every other target).
//
// An answer that fits in one piece is written at once; a larger one goes in pieces (INCR),
// each written when the requestor has deleted the last, and a requestor that goes away or
// stops reading for ten seconds ends its transfer. Any number of transfers run at once.
class ClipboardPngServer {
public:
    // Answers `request` (as the server delivered it to the owner's window) with `data`, bytes
    // of the requested target, or refuses it when `data` is empty or the owner no longer
    // owns the selection. False when there is no X connection for it (Qt should answer).
    // Main thread.
    static bool answer(const xcb_selection_request_event_t &request, QByteArray data);
    // Answers taken and not yet finished (the last piece written, refused, or given up).
    static int runningCount();
    // The size of a piece; an answer no larger is written at once.
    static qsizetype pieceBytes();
};

} // namespace vistrel
