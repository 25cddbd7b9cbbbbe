#pragma once

#include "platform/ClipboardPngServer.h"

#include <QByteArray>

#include <functional>

namespace vistrel {

// Other programs' requests for the clipboard's contents reach the main thread, where Qt
// answers each at once from the clipboard's data object, converting and writing the answer
// there: data still being made (the PNG of a large image) or a slow conversion froze the
// interface for as long as that took. A server takes such requests out before Qt sees them
// and hands them to ClipboardPngServer, which answers them from a thread of its own once
// their bytes are made. Main thread only; does nothing outside X11.
class ClipboardRequestHold {
public:
    // While `current` gives targets (it gives none once the clipboard holds other
    // contents), every request of the CLIPBOARD selection is answered from them, off the main
    // thread; the targets are those of the request's moment, whatever the clipboard holds by
    // the time their bytes are made. Returns the server's number.
    static quint64 serve(std::function<ClipboardTargets()> current);
    // Stops a server; a stopped one is fine. Requests already taken go on.
    static void stopServing(quint64 server);

    // Calls `done` on the main thread once the requests under way are answered, at most
    // `boundMs` from now: those taken, and those another program (a clipboard manager) makes
    // right after a copy, while the contents of a server are on the clipboard. A quit waits
    // for it, so that a copy made just before is not lost.
    static void whenAnswered(int boundMs, std::function<void()> done);
};

} // namespace vistrel
