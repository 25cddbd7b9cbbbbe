#include "platform/ClipboardRequestHold.h"

#include "platform/ClipboardPngServer.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace vistrel {

namespace {

xcb_connection_t *toolkitConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The requests as they arrive on Qt's own connection, ahead of Qt's clipboard.
class SelectionRequests : public QAbstractNativeEventFilter {
public:
    static SelectionRequests &shared()
    {
        // Never destroyed: its destructor would look for an event dispatcher after the
        // application has gone.
        static SelectionRequests *requests = new SelectionRequests;
        if (requests->installedOn_ != qApp && qApp) {
            qApp->installNativeEventFilter(requests);
            requests->installedOn_ = qApp;
        }
        return *requests;
    }

    quint64 serve(std::function<ClipboardTargets()> current)
    {
        ClipboardPngServer::prepare();
        lastServe_.start();
        const quint64 number = ++lastServer_;
        servers_.emplace(number, std::move(current));
        return number;
    }

    // Whether a server's contents are on the clipboard.
    bool serving() const
    {
        return std::any_of(servers_.cbegin(), servers_.cend(),
                           [](const auto &server) { return bool(server.second()); });
    }

    // When the last request of the clipboard came (invalid before the first).
    const QElapsedTimer &lastRequest() const { return lastRequest_; }
    // When the last server began (the copy it serves was made).
    const QElapsedTimer &lastServe() const { return lastServe_; }

    void stopServing(quint64 server) { servers_.erase(server); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (servers_.empty() || type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        if (request->selection != clipboardAtom())
            return false;
        lastRequest_.start();
        for (const auto &[number, current] : servers_) {
            if (ClipboardTargets targets = current())
                return ClipboardPngServer::answer(*request, std::move(targets));
        }
        return false;
    }

private:
    xcb_atom_t clipboardAtom()
    {
        if (clipboard_ == XCB_ATOM_NONE) {
            xcb_connection_t *c = toolkitConnection();
            if (!c)
                return XCB_ATOM_NONE;
            if (auto *reply =
                    xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr)) {
                clipboard_ = reply->atom;
                std::free(reply);
            }
        }
        return clipboard_;
    }

    QObject *installedOn_ = nullptr;
    quint64 lastServer_ = 0;
    std::map<quint64, std::function<ClipboardTargets()>> servers_;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    QElapsedTimer lastRequest_;
    QElapsedTimer lastServe_;
};

} // namespace

quint64 ClipboardRequestHold::serve(std::function<ClipboardTargets()> current)
{
    return SelectionRequests::shared().serve(std::move(current));
}

void ClipboardRequestHold::stopServing(quint64 server)
{
    SelectionRequests::shared().stopServing(server);
}

void ClipboardRequestHold::whenAnswered(int boundMs, std::function<void()> done)
{
    // Another program that watches the clipboard asks for its targets, then for the data,
    // within moments of a copy; a request still on its way cannot be seen, so after a recent
    // copy the quit waits for a short quiet spell with none.
    constexpr qint64 kRecentMs = 1500;
    constexpr qint64 kQuietMs = 300;
    constexpr int kLookMs = 10;
    auto *timer = new QTimer;
    timer->setInterval(kLookMs);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        timer, &QTimer::timeout, timer, [timer, clock, boundMs, done = std::move(done)] {
            const SelectionRequests &requests = SelectionRequests::shared();
            const qint64 quietMs = std::min(clock.elapsed(), requests.lastRequest().isValid()
                                                                 ? requests.lastRequest().elapsed()
                                                                 : clock.elapsed());
            const bool recent = requests.lastServe().isValid() &&
                                requests.lastServe().elapsed() < kRecentMs + clock.elapsed();
            const bool settled = !requests.serving() || (ClipboardPngServer::runningCount() == 0 &&
                                                         (!recent || quietMs >= kQuietMs));
            if (!settled && clock.elapsed() < boundMs)
                return;
            timer->stop();
            timer->deleteLater();
            done();
        });
    timer->start();
}

} // namespace vistrel
