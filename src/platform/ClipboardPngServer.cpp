#include "platform/ClipboardPngServer.h"

#include "platform/XConnection.h"

#include <QList>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

struct Job {
    xcb_selection_request_event_t request{};
    QByteArray data;
};

struct Transfer {
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray data;
    qsizetype sent = 0;
    Clock::time_point deadline;
};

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
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ++running_;
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        return true;
    }

    static int running() { return running_; }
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
        const qsizetype largest = qsizetype(xcb_get_maximum_request_length(c_)) * 4;
        piece_ = std::min(kPiece, largest - 1024);
        return incr_ != XCB_ATOM_NONE && piece_ > 0;
    }

    void run()
    {
        while (!xcb_connection_has_error(c_)) {
            pollfd fds[2] = {{wake_, POLLIN, 0}, {xcb_get_file_descriptor(c_), POLLIN, 0}};
            ::poll(fds, 2, waitMs());
            uint64_t woken = 0;
            (void)!::read(wake_, &woken, sizeof woken);
            std::deque<Job> jobs;
            {
                const std::lock_guard lock(mutex_);
                jobs.swap(jobs_);
            }
            for (const Job &job : jobs)
                start(job);
            while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
                handle(event);
                std::free(event);
            }
            const Clock::time_point now = Clock::now();
            for (qsizetype i = transfers_.size() - 1; i >= 0; --i) {
                if (transfers_[i].deadline <= now)
                    end(i);
            }
            xcb_flush(c_);
        }
    }

    int waitMs() const
    {
        if (transfers_.isEmpty())
            return -1;
        Clock::time_point first = transfers_.front().deadline;
        for (const Transfer &transfer : transfers_)
            first = std::min(first, transfer.deadline);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
        return int(std::max<qint64>(0, left.count()));
    }

    void start(const Job &job)
    {
        const xcb_selection_request_event_t &request = job.request;
        // A requestor of the old kind names no property: the target is the property then.
        const xcb_atom_t property =
            request.property == XCB_ATOM_NONE ? request.target : request.property;
        if (job.data.isEmpty() || !stillOwned(request)) {
            notify(request, XCB_ATOM_NONE);
            --running_;
            return;
        }
        if (job.data.size() <= piece_) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(job.data.size()), job.data.constData());
            notify(request, property);
            --running_;
            return;
        }
        // In pieces: listen for the requestor deleting each one (and for its window going)
        // before it can learn of the first.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, request.requestor, XCB_CW_EVENT_MASK, &mask);
        // The size, a lower bound for the requestor to make room by.
        const auto size = uint32_t(std::min<qsizetype>(job.data.size(), UINT32_MAX));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1,
                            &size);
        notify(request, property);
        transfers_.append(
            {request.requestor, property, request.target, job.data, 0, Clock::now() + kPatience});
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
        switch (event->response_type & 0x7f) {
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

    void forget(xcb_window_t window)
    {
        for (qsizetype i = transfers_.size() - 1; i >= 0; --i) {
            if (transfers_[i].requestor == window) {
                transfers_.removeAt(i);
                --running_;
            }
        }
    }

    // Done or given up: stops listening to the requestor's window unless another transfer
    // still goes to it.
    void end(qsizetype i)
    {
        const xcb_window_t window = transfers_[i].requestor;
        transfers_.removeAt(i);
        --running_;
        if (std::none_of(transfers_.cbegin(), transfers_.cend(),
                         [window](const Transfer &other) { return other.requestor == window; })) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &none);
        }
    }

    XConnection x_;
    xcb_connection_t *c_ = nullptr;
    int wake_ = -1;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    qsizetype piece_ = kPiece;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    QList<Transfer> transfers_; // the worker's own
    static inline std::atomic<int> running_{0};
};

} // namespace

bool ClipboardPngServer::answer(const xcb_selection_request_event_t &request, QByteArray data)
{
    Server *server = Server::shared();
    return server && server->take({request, std::move(data)});
}

int ClipboardPngServer::runningCount()
{
    return Server::running();
}

qsizetype ClipboardPngServer::pieceBytes()
{
    Server *server = Server::shared();
    return server ? server->pieceBytes() : kPiece;
}

} // namespace vistrel
