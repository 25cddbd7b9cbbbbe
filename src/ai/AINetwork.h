#pragma once

#include "ai/AICancel.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vistrel::AINet {

// The largest reply bodies taken in. A JSON reply may carry an image in Base64 (4/3 of the
// image), so its cap is the image cap with room for that.
inline constexpr qint64 maxImageBytes = qint64(64) << 20;
inline constexpr qint64 maxReplyBytes = qint64(96) << 20;

// Inactivity limits: a request to a service may take minutes to produce an image; an image
// download gets the usual minute.
inline constexpr int serviceTimeoutMs = 240'000;
inline constexpr int downloadTimeoutMs = 60'000;

// The longest a whole request may take, however steadily data trickles in; past it the
// request ends with "网络请求超时". Main thread (tests shorten them).
struct Deadlines {
    int serviceMs = 300'000;
    int downloadMs = 120'000;
};
Deadlines &deadlines();

// "localhost", or a literal loopback address (127.0.0.0/8, ::1). No name lookup.
bool isLoopbackHost(const QString &host);

// The address of a request that carries the API key, checked before anything is sent:
// throws AIError "接口地址不正确" when the text does not parse or names a scheme other
// than https or http, and "接口地址必须使用 HTTPS（本机地址除外）" for plain http to a host
// other than this machine, so the key never crosses the network in the clear. A relative
// address (an empty base) passes and fails later as a transport error.
QUrl serviceAddress(const QString &text);

// An image address found in a reply may be fetched: https, or http to this machine.
bool isAllowedImageAddress(const QUrl &url);

// Same scheme, host and port: the only redirects a request with a key follows.
bool isSameOrigin(const QUrl &a, const QUrl &b);

// The text with every occurrence of the key carried by the request (the bearer token of
// "Authorization" or "x-goog-api-key") replaced by "***": service messages and transport
// errors sometimes echo what they were sent.
QString redacted(QString text, const QNetworkRequest &request);

struct Response {
    int status = 0; // HTTP status
    QByteArray body;
};

// POSTs body to a service. Redirects are followed only within the same origin, so the key
// goes nowhere else, and only one, never back to the address asked, since the body goes
// again with each (see ReplyGuard::maxRedirects). The reply body is capped at maxReplyBytes.
// Throws AIError: cancelled when the handle was cancelled (before or during the transfer, or
// before the result is used), transport for failures below HTTP (no connection, time-out),
// service for a refused or circling redirect or an oversized reply. Any HTTP status is
// returned, not thrown. Main thread.
QCoro::Task<Response> post(QNetworkRequest request, QByteArray body, AICancel cancel);

// GETs an image address without headers or key: only addresses that
// isAllowedImageAddress() accepts, also across redirects; the body is capped at
// maxImageBytes. Errors as post(). Main thread.
QCoro::Task<Response> get(QUrl url, AICancel cancel);

// The one network access manager of the AI clients, living on the main thread.
QNetworkAccessManager &manager();

} // namespace vistrel::AINet
