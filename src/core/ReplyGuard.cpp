#include "core/ReplyGuard.h"

#include <QNetworkReply>
#include <QTimer>

namespace vistrel {

ReplyGuard *ReplyGuard::attach(QNetworkReply *reply, Limits limits)
{
    return new ReplyGuard(reply, std::move(limits));
}

ReplyGuard::ReplyGuard(QNetworkReply *reply, Limits limits)
    : QObject(reply), reply_(reply), limits_(std::move(limits)),
      current_(reply->url()), visited_{current_.adjusted(QUrl::RemoveFragment)}
{
    // Keeps the reply's own buffer small: what the guard has not taken yet holds the
    // network thread back.
    reply->setReadBufferSize(chunkBytes);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyGuard::take);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits_.maxBytes)
            stop(Stop::tooLarge);
    });
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl &to) {
        const QUrl target = current_.resolved(to);
        const QUrl asked = target.adjusted(QUrl::RemoveFragment);
        if (visited_.contains(asked) || visited_.size() > maxRedirects) {
            refused_ = target;
            stop(Stop::redirectLoop);
            return;
        }
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (stopped_ == Stop::none && limits_.follow && limits_.follow(current_, target, status)) {
            current_ = target;
            visited_.append(asked);
            Q_EMIT reply_->redirectAllowed();
            return;
        }
        refused_ = target;
        stop(Stop::refusedRedirect);
    });
    if (limits_.deadline.count() > 0)
        QTimer::singleShot(limits_.deadline, this, [this] { stop(Stop::deadline); });
}

void ReplyGuard::take()
{
    if (stopped_ != Stop::none)
        return;
    body_ += reply_->readAll();
    if (body_.size() > limits_.maxBytes)
        stop(Stop::tooLarge);
}

void ReplyGuard::stop(Stop why)
{
    // A reply that has ended is only still checked for its size (by takeBody()).
    if (stopped_ != Stop::none || (reply_->isFinished() && why != Stop::tooLarge))
        return;
    stopped_ = why;
    body_.clear();
    if (reply_->isFinished())
        return;
    // From the event loop: the reply may be inside its own signal. Nothing more is taken
    // meanwhile, so its small buffer fills and the transfer waits.
    QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

QByteArray ReplyGuard::takeBody()
{
    take();
    return std::exchange(body_, {});
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    auto port = [](const QUrl &url) {
        return url.port(
            url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

} // namespace vistrel
