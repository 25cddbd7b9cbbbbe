#pragma once

#include <QByteArray>

#include <functional>

namespace vistrel {

// Other programs' requests for the clipboard's contents reach the main thread, where Qt
// answers each at once from the clipboard's data object: data still being made (the PNG of
// a large image) would make the main thread wait for it, frozen, for as long as that takes.
// A hold takes such requests out before Qt sees them and hands them back once the data is
// ready, when Qt answers them as though they had just come (with their own time stamp, so
// a request for contents that were replaced meanwhile is refused as it would have been).
// The program asking waits as it would have; our interface does not. Main thread only;
// does nothing outside X11.
class ClipboardRequestHold {
public:
    // While `waiting` says yes for the name of a requested target ("image/png", "MULTIPLE"),
    // requests of the CLIPBOARD selection for it are held. Returns the hold's number.
    static quint64 hold(std::function<bool(const QByteArray &target)> waiting);
    // Ends a hold and hands the requests it held back to the application, in the order they
    // came (a hold that is still waiting for them takes them again). An ended hold is fine.
    static void release(quint64 hold);
    // How many requests are held now.
    static int heldCount();

    // While `answer` gives bytes for the name of a requested target, requests of the
    // CLIPBOARD selection for it are answered with them from a thread of our own
    // (ClipboardPngServer), not by Qt on the main thread. Holds come first: a request held
    // and handed back is served once `answer` has bytes for it. Returns the server's number.
    static quint64 serve(std::function<QByteArray(const QByteArray &target)> answer);
    // Stops a server; a stopped one is fine. Transfers already under way go on.
    static void stopServing(quint64 server);
};

} // namespace vistrel
