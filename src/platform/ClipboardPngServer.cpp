#include "platform/ClipboardPngServer.h"

#include "platform/XConnection.h"

#include <QHash>
#include <QList>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace vistrel {

namespace {

using Clock = std::chrono::steady_clock;

// Well under the server's largest request, so that each write is short for the server too.
constexpr qsizetype kPiece = qsizetype(1) << 20;
// A requestor that deletes no piece for this long has stopped reading.
constexpr auto kPatience = std::chrono::seconds(10);
// A request whose bytes are not made in this long is refused.
constexpr auto kMakingLimit = std::chrono::seconds(60);
// How often requests waiting for their bytes look whether they are there.
constexpr int kMakingPollMs = 15;

struct Job {
    xcb_selection_request_event_t request{};
    ClipboardTargets targets;
};

// One target of a request and where its answer goes (XCB_ATOM_NONE once refused).
struct Part {
    xcb_atom_t target = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    std::optional<ClipboardAnswer> answer;
};

// A request taken, waiting for the bytes of its targets.
struct Waiting {
    xcb_selection_request_event_t request{};
    xcb_atom_t property = XCB_ATOM_NONE; // the request's (for MULTIPLE: its list of pairs)
    bool multiple = false;
    QList<Part> parts;
    Clock::time_point deadline;
};

struct Transfer {
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray data;
    qsizetype sent = 0;
    Clock::time_point deadline;
};

// Whether time stamp `a` comes before `b` (the server's clock wraps after 49 days).
bool before(xcb_timestamp_t a, xcb_timestamp_t b)
{
    return int32_t(a - b) < 0;
}

class Server {
public:
    // Never destroyed: its thread serves until the process ends.
    static Server *shared()
    {
        static Server *server = [] {
            auto *made = new Server;
            if (!made->connect()) {
                delete made;
                return static_cast<Server *>(nullptr);
            }
            std::thread([made] { made->run(); }).detach();
            return made;
        }();
        return server;
    }

    // False once the connection has broken (the thread has stopped serving).
    bool take(Job job)
    {
        if (xcb_connection_has_error(c_))
            return false;
        ++queued_;
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        return true;
    }

    int running() const { return queued_ + active_; }
    qsizetype pieceBytes() const { return piece_; }

private:
    ~Server()
    {
        if (wake_ >= 0)
            ::close(wake_);
    }

    bool connect()
    {
        // A connection of its own, not the shared one: this one listens to requestors'
        // windows.
        c_ = x_.get();
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!c_ || wake_ < 0)
            return false;
        incr_ = x_.atom("INCR");
        multiple_ = x_.atom("MULTIPLE");
        clipboard_ = x_.atom("CLIPBOARD");
        const qsizetype largest = qsizetype(xcb_get_maximum_request_length(c_)) * 4;
        piece_ = std::min(kPiece, largest - 1024);
        watchOwners();
        return incr_ != XCB_ATOM_NONE && piece_ > 0;
    }

    // Learns when each owner takes the clipboard (the time Qt keeps to itself), from the
    // moment this returns.
    void watchOwners()
    {
        const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
        if (!fixes || !fixes->present)
            return;
        std::free(xcb_xfixes_query_version_reply(
            c_, xcb_xfixes_query_version(c_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        xcb_xfixes_select_selection_input(c_, x_.root(), clipboard_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        ownerEvent_ = fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }

    void run()
    {
        while (!xcb_connection_has_error(c_)) {
            pollfd fds[2] = {{wake_, POLLIN, 0}, {xcb_get_file_descriptor(c_), POLLIN, 0}};
            ::poll(fds, 2, waitMs());
            uint64_t woken = 0;
            (void)!::read(wake_, &woken, sizeof woken);
            while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
                handle(event);
                std::free(event);
            }
            std::deque<Job> jobs;
            {
                const std::lock_guard lock(mutex_);
                jobs.swap(jobs_);
            }
            const auto taken = int(jobs.size());
            for (Job &job : jobs)
                start(std::move(job));
            const Clock::time_point now = Clock::now();
            for (qsizetype i = waiting_.size() - 1; i >= 0; --i) {
                if (ready(waiting_[i]))
                    finish(i);
                else if (waiting_[i].deadline <= now)
                    refuse(i);
            }
            for (qsizetype i = transfers_.size() - 1; i >= 0; --i) {
                if (transfers_[i].deadline <= now)
                    end(i);
            }
            xcb_flush(c_);
            // Counted as running before they stop being counted as queued: never a moment
            // at nought while one is still on its way.
            active_ = int(waiting_.size() + transfers_.size());
            queued_ -= taken;
        }
    }

    int waitMs() const
    {
        if (!waiting_.isEmpty())
            return kMakingPollMs;
        if (transfers_.isEmpty())
            return -1;
        Clock::time_point first = transfers_.front().deadline;
        for (const Transfer &transfer : transfers_)
            first = std::min(first, transfer.deadline);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
        return int(std::max<qint64>(0, left.count()));
    }

    void start(Job job)
    {
        const xcb_selection_request_event_t &request = job.request;
        // A requestor of the old kind names no property: the target is the property then.
        const xcb_atom_t property =
            request.property == XCB_ATOM_NONE ? request.target : request.property;
        // The requestor asks anew on a window and property it used before: whatever still
        // went there has been given up.
        release(request.requestor, property);
        // The server has handled everything the requestor did before it asked (it deleted a
        // piece of the transfer it gave up, the owner took the selection): those events are
        // here after a round trip, and are seen to before the answer begins.
        const bool owned = stillOwned(request);
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(c_)) {
            handle(event);
            std::free(event);
        }
        if (!owned || !job.targets || stale(request)) {
            notify(request, XCB_ATOM_NONE);
            return;
        }
        Waiting waiting{request, property, request.target == multiple_, {}, Clock::now()};
        waiting.deadline += kMakingLimit;
        if (waiting.multiple) {
            const QList<xcb_atom_t> pairs = atomPairs(request.requestor, property);
            if (pairs.isEmpty()) {
                notify(request, XCB_ATOM_NONE);
                return;
            }
            for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
                release(request.requestor, pairs[i + 1]);
                waiting.parts.append(
                    part(pairs[i], pairs[i + 1], request, job.targets, /*inMultiple=*/true));
            }
        } else {
            waiting.parts.append(part(request.target, property, request, job.targets, false));
        }
        listen(request.requestor);
        waiting_.append(std::move(waiting));
        if (ready(waiting_.back()))
            finish(waiting_.size() - 1);
    }

    Part part(xcb_atom_t target, xcb_atom_t property, const xcb_selection_request_event_t &request,
              const ClipboardTargets &targets, bool inMultiple)
    {
        Part made{target, property, std::nullopt};
        const QByteArray name = atomName(target);
        if (name.isEmpty() || property == XCB_ATOM_NONE || (inMultiple && target == multiple_))
            return made;
        if (name == "TIMESTAMP") {
            const auto owned = owners_.constFind(request.owner);
            if (owned != owners_.constEnd()) {
                const xcb_timestamp_t since = *owned;
                made.answer = ClipboardAnswer{
                    "INTEGER", QtFuture::makeReadyFuture(QByteArray(
                                   reinterpret_cast<const char *>(&since), sizeof since))};
            }
            return made;
        }
        made.answer = targets(name);
        return made;
    }

    // The (target, property) pairs of a MULTIPLE request, one after the other.
    QList<xcb_atom_t> atomPairs(xcb_window_t window, xcb_atom_t property)
    {
        QList<xcb_atom_t> pairs;
        auto *reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16),
            nullptr);
        if (reply && reply->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            pairs = QList<xcb_atom_t>(atoms, atoms + count - count % 2);
        }
        std::free(reply);
        return pairs;
    }

    static bool ready(const Waiting &waiting)
    {
        return std::all_of(waiting.parts.cbegin(), waiting.parts.cend(), [](const Part &part) {
            return !part.answer || part.answer->data.isFinished();
        });
    }

    // Writes every part (at once or the first piece), marks the refused ones and tells the
    // requestor.
    void finish(qsizetype i)
    {
        Waiting waiting = waiting_.takeAt(i);
        bool anyRefused = false;
        for (Part &part : waiting.parts) {
            if (!write(waiting.request.requestor, part)) {
                part.property = XCB_ATOM_NONE;
                anyRefused = true;
            }
        }
        xcb_atom_t property = waiting.property;
        if (waiting.multiple) {
            if (anyRefused) {
                QList<xcb_atom_t> pairs;
                for (const Part &part : std::as_const(waiting.parts))
                    pairs << part.target << part.property;
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, waiting.request.requestor, property,
                                    x_.atom("ATOM_PAIR"), 32, uint32_t(pairs.size()),
                                    pairs.constData());
            }
        } else if (anyRefused) {
            property = XCB_ATOM_NONE;
        }
        notify(waiting.request, property);
        unlistenIfUnused(waiting.request.requestor);
    }

    // Gives the part's answer to the requestor's property; false when it is refused.
    bool write(xcb_window_t requestor, const Part &part)
    {
        if (!part.answer || part.property == XCB_ATOM_NONE || part.answer->data.resultCount() == 0)
            return false;
        const QByteArray bytes = part.answer->data.resultAt(0);
        if (bytes.isEmpty())
            return false;
        const xcb_atom_t type = x_.atom(part.answer->type.constData());
        if (part.answer->type == "ATOM" || part.answer->type == "INTEGER") {
            QList<uint32_t> words;
            if (part.answer->type == "ATOM") {
                for (const QByteArray &name : bytes.split('\n'))
                    if (const xcb_atom_t atom = name.isEmpty() ? 0 : x_.atom(name.constData()))
                        words << atom;
            } else {
                words.resize(bytes.size() / 4);
                std::memcpy(words.data(), bytes.constData(), size_t(words.size()) * 4);
            }
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, part.property, type, 32,
                                uint32_t(words.size()), words.constData());
            return true;
        }
        if (bytes.size() <= piece_) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, part.property, type, 8,
                                uint32_t(bytes.size()), bytes.constData());
            return true;
        }
        // In pieces: the requestor's window is listened to already, so no deletion of a piece
        // goes unseen. The size first, a lower bound for the requestor to make room by.
        const auto size = uint32_t(std::min<qsizetype>(bytes.size(), UINT32_MAX));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, part.property, incr_, 32, 1,
                            &size);
        transfers_.append({requestor, part.property, type, bytes, 0, Clock::now() + kPatience});
        return true;
    }

    void refuse(qsizetype i)
    {
        const Waiting waiting = waiting_.takeAt(i);
        notify(waiting.request, XCB_ATOM_NONE);
        unlistenIfUnused(waiting.request.requestor);
    }

    // Whether the window the request was made to still owns the selection: contents replaced
    // (by us or by another program) since the request was made are not given out.
    bool stillOwned(const xcb_selection_request_event_t &request)
    {
        auto *reply = xcb_get_selection_owner_reply(
            c_, xcb_get_selection_owner(c_, request.selection), nullptr);
        const bool owned = reply && reply->owner == request.owner;
        std::free(reply);
        return owned;
    }

    // A request stamped before the owner took the selection asks for contents it no longer
    // has (one stamped "now" asks for what it has).
    bool stale(const xcb_selection_request_event_t &request) const
    {
        const auto owned = owners_.constFind(request.owner);
        return request.time != XCB_CURRENT_TIME && owned != owners_.constEnd() &&
               before(request.time, *owned);
    }

    void notify(const xcb_selection_request_event_t &request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        char event[32] = {};
        static_assert(sizeof notify <= sizeof event);
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(c_);
    }

    void handle(const xcb_generic_event_t *event)
    {
        const int type = event->response_type & 0x7f;
        if (ownerEvent_ != 0 && type == ownerEvent_) {
            const auto *taken =
                reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
            if (taken->owner != XCB_WINDOW_NONE)
                owners_.insert(taken->owner, taken->selection_timestamp);
            return;
        }
        switch (type) {
        case XCB_PROPERTY_NOTIFY: {
            const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (change->state != XCB_PROPERTY_DELETE)
                return;
            for (qsizetype i = 0; i < transfers_.size(); ++i) {
                if (transfers_[i].requestor == change->window &&
                    transfers_[i].property == change->atom) {
                    next(i);
                    return;
                }
            }
            return;
        }
        case XCB_DESTROY_NOTIFY:
            forget(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
            return;
        case 0: // an error: a write to a window that has gone
            forget(reinterpret_cast<const xcb_generic_error_t *>(event)->resource_id);
            return;
        default:
            return;
        }
    }

    // The requestor took the last piece: the next, or the empty one that ends the transfer.
    void next(qsizetype i)
    {
        Transfer &transfer = transfers_[i];
        const qsizetype length = std::min(piece_, transfer.data.size() - transfer.sent);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                            transfer.type, 8, uint32_t(length),
                            transfer.data.constData() + transfer.sent);
        transfer.sent += length;
        transfer.deadline = Clock::now() + kPatience;
        if (length == 0)
            end(i);
    }

    // Ends, without a word, what goes to `window`'s `property`: a request still waiting for
    // its bytes, a transfer under way.
    void release(xcb_window_t window, xcb_atom_t property)
    {
        const auto uses = [&](const Waiting &waiting) {
            return waiting.request.requestor == window &&
                   (waiting.property == property ||
                    std::any_of(waiting.parts.cbegin(), waiting.parts.cend(),
                                [&](const Part &part) { return part.property == property; }));
        };
        waiting_.removeIf(uses);
        transfers_.removeIf([&](const Transfer &transfer) {
            return transfer.requestor == window && transfer.property == property;
        });
    }

    void forget(xcb_window_t window)
    {
        waiting_.removeIf(
            [window](const Waiting &waiting) { return waiting.request.requestor == window; });
        transfers_.removeIf(
            [window](const Transfer &transfer) { return transfer.requestor == window; });
    }

    // Done or given up.
    void end(qsizetype i)
    {
        const xcb_window_t window = transfers_[i].requestor;
        transfers_.removeAt(i);
        unlistenIfUnused(window);
    }

    // Listens for the requestor deleting each piece and for its window going.
    void listen(xcb_window_t window)
    {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    }

    void unlistenIfUnused(xcb_window_t window)
    {
        if (std::any_of(transfers_.cbegin(), transfers_.cend(),
                        [window](const Transfer &other) { return other.requestor == window; }) ||
            std::any_of(waiting_.cbegin(), waiting_.cend(), [window](const Waiting &other) {
                return other.request.requestor == window;
            }))
            return;
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &none);
    }

    QByteArray atomName(xcb_atom_t atom)
    {
        const auto known = names_.constFind(atom);
        if (known != names_.constEnd())
            return *known;
        QByteArray name;
        if (auto *reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr)) {
            name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
            std::free(reply);
        }
        names_.insert(atom, name);
        return name;
    }

    XConnection x_;
    xcb_connection_t *c_ = nullptr;
    int wake_ = -1;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    xcb_atom_t multiple_ = XCB_ATOM_NONE;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    int ownerEvent_ = 0;
    qsizetype piece_ = kPiece;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    std::atomic<int> queued_{0};
    std::atomic<int> active_{0};
    // The worker's own:
    QList<Waiting> waiting_;
    QList<Transfer> transfers_;
    QHash<xcb_window_t, xcb_timestamp_t> owners_; // when each owner took the clipboard
    QHash<xcb_atom_t, QByteArray> names_;
};

} // namespace

bool ClipboardPngServer::answer(const xcb_selection_request_event_t &request,
                                ClipboardTargets targets)
{
    Server *server = Server::shared();
    return server && server->take({request, std::move(targets)});
}

void ClipboardPngServer::prepare()
{
    (void)Server::shared();
}

int ClipboardPngServer::runningCount()
{
    Server *server = Server::shared();
    return server ? server->running() : 0;
}

qsizetype ClipboardPngServer::pieceBytes()
{
    Server *server = Server::shared();
    return server ? server->pieceBytes() : kPiece;
}

} // namespace vistrel
