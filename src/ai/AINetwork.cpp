/*
 * Carries AI requests over HTTP and decides where they may go, how much they may bring back and
 * how long they may take. post() and get() each fill a TransferPolicy and hand it to transfer(),
 * which sends through one shared manager, attaches a ReplyGuard for the limits and ends in a
 * Response or a thrown AIError. An HTTP error status is returned as a Response for the caller to
 * judge. post() takes its request as given, so AIClient::request() runs the address through
 * serviceAddress() beforehand. The manager and the deadlines are shared by all transfers.
 */
#include "ai/AINetwork.h"

#include "ai/AIError.h"
#include "core/Localization.h"
#include "core/PerfMonitor.h"
#include "core/ReplyGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <qcoro/qcoronetworkreply.h>

#include <functional>
#include <memory>

namespace vistrel::AINet {

namespace {

// Keys shorter than this are not searched for in messages: replacing a few common letters
// would garble the text and hide nothing worth hiding.
constexpr qsizetype minRedactedKeyLength = 4;

QString megabytes(qint64 bytes)
{
    // Shifting by 20 bits divides by 1048576 and drops the remainder: 52428800 bytes read as "50".
    return QString::number(bytes >> 20);
}

// Holds what differs between a service request and an image download: the limits, the redirect
// rule and the texts shown when a redirect fails.
struct TransferPolicy {
    qint64 maxBytes = 0;
    int timeoutMs = 0;  // without data
    int deadlineMs = 0; // in all
    std::function<bool(const QUrl &from, const QUrl &to)> followRedirect;
    // The message of a redirect that followRedirect refused.
    std::function<QString(const QUrl &to)> refusedRedirect;
    // The message when the redirects go round in circles or do not end.
    QString redirectLoop;
};

// "host" or "host:port", as a user would recognise the place.
QString hostAndPort(const QUrl &url)
{
    // port() is -1 when the address names no port, and then only the host is shown.
    return url.port() < 0 ? url.host()
                          : url.host() + QLatin1Char(':') + QString::number(url.port());
}

// User info, query and fragment are left out of the log because they can carry credentials or
// signed tokens.
QString describeForLog(const QNetworkRequest &request)
{
    return request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QCoro::Task<Response> transfer(QNetworkRequest request, QByteArray body, bool isPost,
                               TransferPolicy policy, AICancel cancel)
{
    if (cancel.isCancelled())
        throw AIError::cancelled();
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());

    // Under this policy Qt holds a redirect until it is explicitly allowed, which leaves the
    // decision to the guard's callback.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(policy.timeoutMs);

    QNetworkReply *reply = isPost ? manager().post(request, body) : manager().get(request);
    // Releases the reply on normal return and on a throw alike. deleteLater() is used because this
    // coroutine may be resumed from one of the reply's own signals, where deleting it directly
    // would destroy an object still in use.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(
        reply, [](QNetworkReply *r) { r->deleteLater(); });

    // Attached before control returns to the event loop, so the limits hold from the start of the
    // transfer.
    ReplyGuard *guard = ReplyGuard::attach(
        reply, {policy.maxBytes, std::chrono::milliseconds(policy.deadlineMs),
                [follow = policy.followRedirect](const QUrl &from, const QUrl &to, int) {
                    return follow(from, to);
                }});

    QElapsedTimer timer;
    timer.start();
    // The reply is tracked only while it is awaited: cancel() can abort it during that time and
    // does not touch it once it has finished.
    cancel.track(reply);
    co_await reply;
    cancel.untrack(reply);

    const QString what = describeForLog(request);
    // Cancelling is tested first, because an aborted reply also carries OperationCanceledError and
    // would be reported below as a time-out. The guard's reasons follow, ahead of the reply's own
    // error, so that each gets its specific message.
    if (cancel.isCancelled()) {
        PerfMonitor::log(QStringLiteral("AI 请求已取消：%1").arg(what));
        throw AIError::cancelled();
    }
    if (guard->stopped() == ReplyGuard::Stop::tooLarge) {
        PerfMonitor::log(QStringLiteral("AI 请求的回复过大，已中止：%1").arg(what));
        throw AIError(LF(QStringLiteral("返回的内容过大（超过 %@ MB），已停止接收"),
                         {megabytes(policy.maxBytes)}));
    }
    if (guard->stopped() == ReplyGuard::Stop::refusedRedirect) {
        PerfMonitor::log(QStringLiteral("AI 请求的重定向被拒绝：%1 → %2")
                             .arg(what, guard->refusedRedirect().host()));
        throw AIError(policy.refusedRedirect(guard->refusedRedirect()));
    }
    if (guard->stopped() == ReplyGuard::Stop::redirectLoop) {
        PerfMonitor::log(QStringLiteral("AI 请求一再重定向，已停止：%1 → %2")
                             .arg(what, describeForLog(QNetworkRequest(guard->refusedRedirect()))));
        throw AIError(policy.redirectLoop);
    }
    if (guard->stopped() == ReplyGuard::Stop::deadline) {
        PerfMonitor::log(QStringLiteral("AI 请求超过总时限 %1 秒，已中止：%2")
                             .arg(policy.deadlineMs / 1000)
                             .arg(what));
        throw AIError(L(QStringLiteral("网络请求超时")), AIError::Kind::transport);
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors below HTTP (connection, time-out, TLS, proxy) are transport failures even when
    // a status line arrived; content, protocol and server errors come with a status that
    // the callers map themselves.
    const bool belowHttp = error != QNetworkReply::NoError &&
                           (error < QNetworkReply::ContentAccessDenied || !status.isValid());
    // A host that was not found is below HTTP and throws here. A 404 has a content error and a
    // valid status, so it passes on and becomes a Response with status 404.
    if (belowHttp) {
        QString message = reply->errorString();
        // Nothing else aborts a transfer that nobody cancelled: it is the inactivity limit.
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            message = L(QStringLiteral("网络请求超时"));
        message = redacted(message, request);
        PerfMonitor::log(QStringLiteral("AI 请求失败：%1：%2").arg(what, message));
        throw AIError(message, AIError::Kind::transport);
    }

    Response response;
    response.status = status.toInt();
    response.body = guard->takeBody();
    // Tested a second time because the guard's stop reason is read again after the body has been
    // taken.
    if (guard->stopped() == ReplyGuard::Stop::tooLarge) {
        PerfMonitor::log(QStringLiteral("AI 请求的回复过大，已中止：%1").arg(what));
        throw AIError(LF(QStringLiteral("返回的内容过大（超过 %@ MB），已停止接收"),
                         {megabytes(policy.maxBytes)}));
    }
    PerfMonitor::log(QStringLiteral("AI 请求 %1：HTTP %2，%3 字节，%4 ms")
                         .arg(what)
                         .arg(response.status)
                         .arg(response.body.size())
                         .arg(timer.elapsed()));
    co_return response;
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress only parses literal addresses and looks up no names, so any name other than
    // "localhost" gives a null address and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl serviceAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty())
        throw AIError(L(QStringLiteral("接口地址不正确")));
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || scheme == QLatin1String("https"))
        return url;
    if (scheme != QLatin1String("http"))
        throw AIError(L(QStringLiteral("接口地址不正确")));
    if (!isLoopbackHost(url.host()))
        throw AIError(L(QStringLiteral("接口地址必须使用 HTTPS（本机地址除外）")));
    return url;
}

// Applied to the first address of a download and again to the target of each redirect, so a
// redirect cannot lead to an address that would have been refused at the start.
bool isAllowedImageAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    // The qualification is needed: the bare name would find this function itself and recurse
    // without end.
    return vistrel::isSameOrigin(a, b);
}

QString redacted(QString text, const QNetworkRequest &request)
{
    QList<QByteArray> keys;
    const QByteArray authorization = request.rawHeader("Authorization");
    // The prefix "Bearer " is 7 characters long, and the rest is the key.
    if (authorization.startsWith("Bearer "))
        keys.append(authorization.mid(7));
    keys.append(request.rawHeader("x-goog-api-key"));
    for (const QByteArray &key : keys) {
        const QString plain = QString::fromUtf8(key);
        // A header that is not set gives an empty key, which this length test also skips.
        // Replacing an empty text would put "***" between all the characters.
        if (plain.size() >= minRedactedKeyLength)
            text.replace(plain, QStringLiteral("***"));
    }
    return text;
}

QCoro::Task<Response> post(QNetworkRequest request, QByteArray body, AICancel cancel)
{
    TransferPolicy policy;
    policy.maxBytes = maxReplyBytes;
    policy.timeoutMs = serviceTimeoutMs;
    policy.deadlineMs = deadlines().serviceMs;
    // The request carries the key and the user's picture, so it may only be redirected within the
    // same origin.
    policy.followRedirect = [](const QUrl &from, const QUrl &to) { return isSameOrigin(from, to); };
    policy.refusedRedirect = [](const QUrl &to) {
        return LF(QStringLiteral("接口把请求转到了其他地址（%@），已拒绝"), {hostAndPort(to)});
    };
    policy.redirectLoop = L(QStringLiteral("接口一再重定向请求，已停止发送"));
    QCoro::Task<Response> sent = transfer(request, body, true, policy, cancel);
    co_return co_await sent;
}

QCoro::Task<Response> get(QUrl url, AICancel cancel)
{
    if (!isAllowedImageAddress(url))
        throw AIError(L(QStringLiteral("返回的图片地址不安全（只接受 HTTPS）")));
    TransferPolicy policy;
    policy.maxBytes = maxImageBytes;
    policy.timeoutMs = downloadTimeoutMs;
    policy.deadlineMs = deadlines().downloadMs;
    // Unlike a service request, a download may move to another host, since it carries no key; only
    // the target's address is judged.
    policy.followRedirect = [](const QUrl &, const QUrl &to) { return isAllowedImageAddress(to); };
    policy.refusedRedirect = [](const QUrl &) {
        return L(QStringLiteral("返回的图片地址不安全（只接受 HTTPS）"));
    };
    policy.redirectLoop = L(QStringLiteral("返回的图片地址一再重定向，已停止下载"));
    QCoro::Task<Response> fetched =
        transfer(QNetworkRequest(url), QByteArray(), false, policy, cancel);
    co_return co_await fetched;
}

// Returns a reference, so a change applies to later transfers. Those already started keep the
// values copied into their policy.
Deadlines &deadlines()
{
    static Deadlines shared;
    return shared;
}

QNetworkAccessManager &manager()
{
    // A child of the application, so it goes before the application object does.
    static QPointer<QNetworkAccessManager> shared;
    // The QPointer turns null when the application object deletes the manager, so a later call
    // makes a new one instead of using a dangling pointer.
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        // transfer() releases its replies itself, so the manager must not delete them as well.
        shared->setAutoDeleteReplies(false);
    }
    return *shared;
}

} // namespace vistrel::AINet
