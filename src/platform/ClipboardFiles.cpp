/*
 * Asks the clipboard's owner for its file list over a private X connection and turns the answer
 * into local paths. clipboardFiles makes a window to receive the answers and has convert request
 * two formats in turn, each parsed by filesOfUriList and the results merged. A refused format
 * merely adds nothing, while one unknown answer makes the whole result absent, so a partial list
 * is never returned.
 */
#include "platform/ClipboardFiles.h"

#include "platform/XConnection.h"

#include <QElapsedTimer>
#include <QUrl>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <memory>

namespace vistrel {

namespace {

// Events and replies from xcb are allocated with malloc, so the default delete would be wrong for
// them.
struct FreeReply {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

enum class Answer { data, refused, unknown };

// Asks the owner of CLIPBOARD for `target` into `property` of `window` and waits for its
// answer until `clock` passes `timeoutMs`.
Answer convert(XConnection &x, quint32 window, quint32 target, quint32 property,
               const QElapsedTimer &clock, int timeoutMs, QByteArray *data)
{
    xcb_connection_t *c = x.get();
    xcb_convert_selection(c, window, x.atom("CLIPBOARD"), target, property, XCB_CURRENT_TIME);
    // The request may still sit in xcb's output buffer; unflushed, the loop below could wait for
    // an answer nobody was asked for.
    xcb_flush(c);
    for (;;) {
        Reply<xcb_generic_event_t> event(xcb_poll_for_event(c));
        if (!event) {
            if (xcb_connection_has_error(c))
                return Answer::unknown;
            // The clock runs on across both formats: if the first took 1000 ms of 3000, the second
            // has 2000 left.
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return Answer::unknown;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, int(left));
            continue;
        }
        // The top bit marks events sent by another client, as the owner's answer is, so it is
        // masked off before comparing.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
        // Skips an answer meant for another request.
        if (notify->requestor != window || notify->target != target)
            continue;
        if (notify->property == XCB_ATOM_NONE)
            return Answer::refused;
        // Up to 4 MiB in one read; a longer list (or one sent in pieces) is not known.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr));
        if (!reply || reply->type == x.atom("INCR") || reply->bytes_after > 0 || reply->format != 8)
            return Answer::unknown;
        *data = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
        return Answer::data;
    }
}

} // namespace

QStringList filesOfUriList(const QByteArray &data)
{
    QStringList files;
    for (const QByteArray &raw : data.split('\n')) {
        // Trimming also removes the carriage return that ends each line of a text/uri-list.
        const QByteArray line = raw.trimmed();
        // Comments of the URI list, and the verb ("copy", "cut") of GNOME's form.
        if (line.isEmpty() || line.startsWith('#') || !line.contains(':'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

std::optional<QStringList> clipboardFiles(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    XConnection x;
    if (!x.isValid())
        return std::nullopt;
    xcb_connection_t *c = x.get();
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x.atom("CLIPBOARD")), nullptr));
    if (!owner)
        return std::nullopt;
    // Without an owner the clipboard is known to be empty, which differs from not knowing.
    if (owner->owner == XCB_WINDOW_NONE)
        return QStringList();
    // Never mapped, so never seen: it serves only as the requestor whose property receives the
    // data.
    const quint32 window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const quint32 property = x.atom("VISTREL_CLIPBOARD_FILES");
    bool unknown = false;
    QStringList files;
    for (const char *target : {"text/uri-list", "x-special/gnome-copied-files"}) {
        QByteArray data;
        switch (convert(x, window, x.atom(target), property, clock, timeoutMs, &data)) {
        case Answer::data:
            files += filesOfUriList(data);
            break;
        case Answer::refused:
            break;
        case Answer::unknown:
            unknown = true;
            break;
        }
        if (unknown)
            break;
    }
    xcb_destroy_window(c, window);
    xcb_flush(c);
    if (unknown)
        return std::nullopt;
    // An owner offering both formats names the same files twice.
    files.removeDuplicates();
    return files;
}

} // namespace vistrel
