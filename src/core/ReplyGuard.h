#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace vistrel {

// Holds one network reply to the limits of a request while it runs:
// - the body is taken in as it arrives and the transfer stops as soon as it passes maxBytes
//   (or announces more); the reply itself buffers no more than a small chunk, so a fast
//   sender cannot run far past the cap;
// - the whole transfer stops at the deadline, however steadily data trickles in (Qt's
//   transfer time-out only limits the time without data);
// - a redirect is followed only when follow() allows it, else the transfer stops;
// - a redirect back to an address already asked, or one more than maxRedirects, stops the
//   transfer: a service that sends a request round in circles would otherwise receive it
//   (and the image it carries) again and again. Qt 6.4 cannot be stopped later: when the
//   third reply of a POST redirects once more, it sends that request again before it tells
//   of the redirect, then fails with "Unknown error".
// The guard is a child of the reply; use it on the reply's thread, before the reply runs.
class ReplyGuard : public QObject {
    Q_OBJECT
public:
    enum class Stop { none, tooLarge, deadline, refusedRedirect, redirectLoop };

    struct Limits {
        qint64 maxBytes = 0;
        std::chrono::milliseconds deadline{0}; // 0: none
        // Whether to follow a redirect with this status from one address to another; no
        // function follows none.
        std::function<bool(const QUrl &from, const QUrl &to, int status)> follow;
    };

    static ReplyGuard *attach(QNetworkReply *reply, Limits limits);

    Stop stopped() const { return stopped_; }
    // The address of a redirect that was refused.
    const QUrl &refusedRedirect() const { return refused_; }
    // The body received so far, with what the reply still buffers.
    QByteArray takeBody();

    // The most redirects one transfer follows: the second stops it.
    static constexpr int maxRedirects = 1;

    // The largest piece of a body the reply buffers before the guard takes it.
    static constexpr qint64 chunkBytes = qint64(1) << 20;

private:
    ReplyGuard(QNetworkReply *reply, Limits limits);
    void take();
    void stop(Stop why);

    QNetworkReply *reply_;
    Limits limits_;
    QByteArray body_;
    QUrl current_;
    QList<QUrl> visited_; // every address asked so far, the first included
    QUrl refused_;
    Stop stopped_ = Stop::none;
};

// Same scheme, host and port (the scheme's default port when none is written).
bool isSameOrigin(const QUrl &a, const QUrl &b);

} // namespace vistrel
