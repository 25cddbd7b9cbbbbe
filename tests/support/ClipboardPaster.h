#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vistrel::test {

// Another program that pastes: on an X connection of its own, on a thread of its own, it asks
// the owner of CLIPBOARD for one target and reads the whole answer, in pieces (INCR) when the
// owner sends it so. `asked` is set once the server has passed the request on to the owner,
// `answered` once the owner has answered (the first piece or the refusal).
// Once it has read `stopAfterBytes` or more of a transfer in pieces it stops: it goes away
// (closes its connection, its window with it) or, with `Stop::wait`, waits for resume().
class ClipboardPaster {
public:
    enum class Stop { leave, wait };

    explicit ClipboardPaster(const char *target = "image/png", int timeoutMs = 120000,
                             qsizetype stopAfterBytes = -1, Stop stop = Stop::leave)
        : stopAfterBytes_(stopAfterBytes), stop_(stop),
          thread_([this, target, timeoutMs] { paste(target, timeoutMs); })
    {
    }
    ~ClipboardPaster()
    {
        resume();
        if (thread_.joinable())
            thread_.join();
    }
    ClipboardPaster(const ClipboardPaster &) = delete;
    ClipboardPaster &operator=(const ClipboardPaster &) = delete;

    // Whether the answer (or the refusal, or the time-out) has come.
    bool done() const { return done_; }
    // Waits, on any thread, until done() or the time is up; done() then.
    bool waitDone(int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return bool(done_); });
    }
    // Lets a paster that stopped with Stop::wait read on.
    void resume()
    {
        const std::lock_guard lock(mutex_);
        resumed_ = true;
        changed_.notify_all();
    }
    // The pieces read: 1 for an answer written at once.
    int pieces() const { return pieces_; }
    // The bytes pasted: empty after a refusal or a time-out. Waits for them.
    QByteArray result()
    {
        if (thread_.joinable())
            thread_.join();
        return data_;
    }

    std::atomic<bool> asked{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> stopped{false};

private:
    static xcb_atom_t atom(xcb_connection_t *c, const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // The next event of the connection, or null once the clock passes the time-out.
    static xcb_generic_event_t *next(xcb_connection_t *c, const QElapsedTimer &clock, int timeoutMs)
    {
        while (clock.elapsed() < timeoutMs && !xcb_connection_has_error(c)) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(c))
                return event;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return nullptr;
    }

    // Reads and deletes the property; false when it is gone.
    static bool take(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                     QByteArray *into, xcb_atom_t *type)
    {
        // Up to 1 GB in 32-bit units (the server counts the bytes in 32 bits).
        auto *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28),
            nullptr);
        if (!reply)
            return false;
        *type = reply->type;
        into->append(static_cast<const char *>(xcb_get_property_value(reply)),
                     xcb_get_property_value_length(reply));
        std::free(reply);
        return true;
    }

    void paste(const char *target, int timeoutMs)
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c))
            converse(c, target, timeoutMs);
        xcb_disconnect(c);
        asked = true;
        const std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    void converse(xcb_connection_t *c, const char *target, int timeoutMs)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        const xcb_atom_t wanted = atom(c, target);
        const xcb_atom_t property = atom(c, "VISTREL_PASTE");
        const xcb_atom_t incr = atom(c, "INCR");
        xcb_convert_selection(c, window, atom(c, "CLIPBOARD"), wanted, property, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        asked = true;
        QElapsedTimer clock;
        clock.start();
        bool pieces = false;
        while (xcb_generic_event_t *event = next(c, clock, timeoutMs)) {
            const int type = event->response_type & 0x7f;
            bool ready = false;
            if (!pieces && type == XCB_SELECTION_NOTIFY) {
                answered = true;
                const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
                if (notify->property == XCB_ATOM_NONE) {
                    std::free(event);
                    return;
                }
                ready = true;
            } else if (pieces && type == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                ready = notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
            }
            std::free(event);
            if (!ready)
                continue;
            QByteArray piece;
            xcb_atom_t pieceType = XCB_ATOM_NONE;
            if (!take(c, window, property, &piece, &pieceType))
                return;
            xcb_flush(c);
            if (!pieces && pieceType == incr) {
                pieces = true; // the pieces follow, each announced by a new value
                continue;
            }
            if (pieces && piece.isEmpty())
                break; // the empty piece ends them
            data_.append(piece);
            ++pieces_;
            if (!pieces)
                break;
            if (stopAfterBytes_ >= 0 && data_.size() >= stopAfterBytes_ && !stopped) {
                stopped = true;
                if (stop_ == Stop::leave)
                    return;
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return resumed_; });
            }
        }
        if (clock.elapsed() >= timeoutMs)
            data_.clear();
    }

    const qsizetype stopAfterBytes_;
    const Stop stop_;
    QByteArray data_;
    std::atomic<int> pieces_{0};
    std::atomic<bool> done_{false};
    bool resumed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

} // namespace vistrel::test
