/*
 * Checks a feedback report, turns it into JSON and posts it to the configured endpoints one after
 * another until one accepts it or the send has to end. send() runs the checks and hands over to
 * post(), which puts everything one send needs into a shared chain; attempt() then makes one
 * request per endpoint and is called again from the previous reply's finished handler. Each reply
 * goes through classify() and, when it has an HTTP status, readReply(), which decide both the
 * outcome and whether the next endpoint gets a turn. No state outlives a send, and the endpoint
 * settings are read again for each one.
 */
#include "feedback/VistrelFeedback.h"

#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "core/PrefCodecs.h"
#include "core/Prefs.h"
#include "core/ReplyGuard.h"
#include "feedback/FeedbackText.h"
#include "feedback/FeedbackWindowController.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include <algorithm>
#include <memory>

namespace vistrel {

using Kind = VistrelFeedback::Failure::Kind;

namespace {

// The three texts of a message, by language.
struct Texts {
    const char *zh;
    const char *en;
    const char *ja;
};

// The return after the switch serves a value outside the enumerators, which gets English. The
// switch has no default, so a compiler can warn when a new language is not handled here.
QString pick(const Texts &texts, VistrelFeedback::Lang lang)
{
    switch (lang) {
    case VistrelFeedback::Lang::zh:
        return QString::fromUtf8(texts.zh);
    case VistrelFeedback::Lang::en:
        return QString::fromUtf8(texts.en);
    case VistrelFeedback::Lang::ja:
        return QString::fromUtf8(texts.ja);
    }
    return QString::fromUtf8(texts.en);
}

// The text of the reply's "id": a number as written without a needless fraction (17, not
// 17.0), a text as it stands, anything else as compact JSON; nothing for null.
QString describeId(const QJsonValue &id)
{
    // The number 17 gives "17" and true gives "true". A missing "id" is Undefined and gives an
    // empty text, which still counts as a success in readReply().
    switch (id.type()) {
    case QJsonValue::String:
    case QJsonValue::Double:
    case QJsonValue::Bool:
        return id.toVariant().toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(id.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(id.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// Nothing for an empty body, malformed or truncated JSON, or a valid document whose top level is
// an array, so callers can look up keys without further checks.
std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// One send's walk along the endpoints. It owns the network manager of its requests, which
// lives on the thread that started the send.
struct PostChain {
    QStringList endpoints;
    QByteArray body;
    VistrelFeedback::Lang lang = VistrelFeedback::Lang::en;
    std::chrono::milliseconds timeout{};
    std::chrono::milliseconds deadline{};
    VistrelFeedback::Completion completion;
    QNetworkAccessManager *network = nullptr;

    ~PostChain()
    {
        // The last reference to the chain can go while the network manager or one of its replies
        // is still delivering a signal, so the manager is left to the event loop and not deleted
        // on the spot.
        if (network)
            network->deleteLater();
    }
};

void finish(const std::shared_ptr<PostChain> &chain, const VistrelFeedback::Outcome &outcome)
{
    // The completion is taken out of the chain before it runs, so a second finish() finds nothing
    // to call. A moved-from std::function has an unspecified state, hence the explicit reset.
    // Whatever the completion captured is released when this function returns, even if the chain
    // lives on.
    auto completion = std::move(chain->completion);
    chain->completion = nullptr;
    if (completion)
        completion(outcome);
}

// What one endpoint gave. tryNext matters only when the outcome is a failure.
struct AttemptResult {
    VistrelFeedback::Outcome outcome;
    bool tryNext = false;
};

// The service's own text as the form shows it: its first characters only, so a service
// that sends a page of text cannot push the form's buttons off the screen.
QString shownMessage(const QString &text)
{
    // Line breaks too: a page of empty lines is as tall as a page of text.
    const qsizetype taken = qsizetype(VistrelFeedback::maxMessageLength) * 4;
    // Only the first 1200 UTF-16 units (300 * 4) are simplified, which bounds the work on a long
    // text and leaves room for white space that collapses. A word of 500 letters becomes its first
    // 300 and an ellipsis. The ellipsis also appears when the text ran past those 1200 units, even
    // if what is left after simplifying fits.
    const QString line = text.left(taken).simplified();
    const QString cut = firstCharacters(line, VistrelFeedback::maxMessageLength);
    return cut.size() < line.size() || text.size() > taken ? cut + QStringLiteral("…") : cut;
}

// Turns a finished reply into an outcome. The guard's reason is looked at before the HTTP status,
// because a reply stopped midway may already carry a status such as 200 and would otherwise be
// read as an answer.
AttemptResult classify(QNetworkReply *reply, ReplyGuard *guard)
{
    switch (guard->stopped()) {
    case ReplyGuard::Stop::none:
        break;
    case ReplyGuard::Stop::deadline:
        return {{{}, VistrelFeedback::Failure{Kind::timeout, {}}}, true};
    case ReplyGuard::Stop::refusedRedirect:
    case ReplyGuard::Stop::redirectLoop:
        // Sent somewhere else, sent on without the report, or round in circles: never a
        // success.
        return {{{}, VistrelFeedback::Failure{Kind::network, {}}}, true};
    // The message stays empty, so message() falls back to the general text for a refused report.
    case ReplyGuard::Stop::tooLarge:
        return {{{}, VistrelFeedback::Failure::server({})}, true};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP reply at all. Qt reports the end of a transfer time-out as a cancel; this
        // client never cancels a request otherwise.
        const auto error = reply->error();
        const bool timedOut =
            error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
        return {{{}, VistrelFeedback::Failure{timedOut ? Kind::timeout : Kind::network, {}}}, true};
    }
    // The status decides here and not reply->error(): Qt sets an error for 4xx and 5xx as well,
    // yet their bodies may hold the service's own explanation. A connection that breaks in the
    // middle of a 200 body also ends up here; the cut JSON does not parse and counts as a server
    // failure.
    const VistrelFeedback::ReplyReading reading =
        VistrelFeedback::readReply(status.toInt(), guard->takeBody());
    return {reading.outcome, reading.tryNext};
}

} // namespace

VistrelFeedback::ReplyReading VistrelFeedback::readReply(int code, const QByteArray &body)
{
    // The comparison with true is strict about the type: "ok": 1 or "ok": "true" is no success.
    // With status 200, {"ok":true,"id":17} succeeds with "17", while {"ok":false,"error":"busy"}
    // fails with "busy" and lets the next endpoint try.
    const std::optional<QJsonObject> json = jsonObject(body);
    if (code >= 200 && code <= 299 && json && json->value(QLatin1String("ok")) == true)
        return {{describeId(json->value(QLatin1String("id"))), std::nullopt}, false};
    QString message;
    if (json) {
        const QJsonValue error = json->value(QLatin1String("error"));
        if (error.isString())
            message = shownMessage(error.toString());
    }
    // So 413 and 503 move on, while 400 or 404 ends the send with the first endpoint's message.
    const bool tryNext = (code >= 200 && code <= 299) || code == 413 || code >= 500;
    return {{{}, Failure::server(message)}, tryNext};
}

namespace {

// Starts the request for one endpoint and returns; the next attempt begins in the finished
// handler, so attempts never overlap. `last` is the failure to report if this index cannot be
// tried. With two endpoints that both fail, the calls run with index 0, 1 and 2, and the third
// reports the second endpoint's failure.
void attempt(const std::shared_ptr<PostChain> &chain, qsizetype index,
             const VistrelFeedback::Failure &last)
{
    if (index >= chain->endpoints.size()) {
        finish(chain, {{}, last});
        return;
    }
    // Strict parsing makes a malformed address invalid where Qt's default mode would try to repair
    // it. isConfigured() parses the same way, so both judge an address alike.
    const QUrl url(chain->endpoints[index], QUrl::StrictMode);
    if (!VistrelFeedback::isUsableEndpoint(url)) {
        finish(chain, {{}, last});
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Set explicitly, since Qt would otherwise send the system's locale, which can differ from the
    // form's language.
    request.setRawHeader("Accept-Language",
                         VistrelFeedback::acceptLanguage(chain->lang).toLatin1());
    // This timer starts again whenever data moves, so a service sending one byte every 10 seconds
    // would never reach the 15 second limit. The guard's deadline ends such an attempt.
    request.setTransferTimeout(int(chain->timeout.count()));
    // Redirects stay with the service (same scheme, host and port) and keep the report:
    // 307 and 308 only, as the others turn the POST into a GET without a body.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = chain->network->post(request, chain->body);
    // Attached before control returns to the event loop, so the limits are in place before any of
    // the reply is processed. Under the policy set above Qt follows a redirect only once it is
    // approved, and the function passed here gives that verdict.
    ReplyGuard *guard = ReplyGuard::attach(
        reply, {VistrelFeedback::maxReplyBytes, chain->deadline,
                [](const QUrl &from, const QUrl &to, int status) {
                    return (status == 307 || status == 308) && isSameOrigin(from, to);
                }});
    // The handler holds the chain, which keeps the body, the completion and the network manager
    // alive between attempts. That reference goes when the reply is deleted.
    QObject::connect(reply, &QNetworkReply::finished, chain->network, [chain, reply, guard, index] {
        // Deletion waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        const AttemptResult result = classify(reply, guard);
        if (result.outcome.ok() || !result.tryNext)
            finish(chain, result.outcome);
        else
            attempt(chain, index + 1, *result.outcome.failure);
    });
}

// White space goes first, as a trailing blank would hide the slashes behind it. All trailing
// slashes go because endpointPath brings its own; a base of only slashes becomes empty and counts
// as unset.
QString trimmedTrailingSlashes(QString base)
{
    base = trimmedText(base);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

void VistrelFeedback::open(const QString &app, const QString &version,
                           const std::optional<QString> &lang)
{
    const Lang resolved = resolveLang(lang);
    // Queued even when the caller is already on the main thread, so the form opens only after
    // open() has returned. The application object must exist by then, and the lambda holds copies
    // of its arguments.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [app, version, resolved] { FeedbackWindowController::present(app, version, resolved); },
        Qt::QueuedConnection);
}

VistrelFeedback::Lang VistrelFeedback::resolveLang(const std::optional<QString> &code)
{
    return resolveLang(code, AppLanguages::systemLanguages());
}

VistrelFeedback::Lang VistrelFeedback::resolveLang(const std::optional<QString> &code,
                                                   const QStringList &preferred)
{
    // Only the first preferred language counts: without a code, "fr-FR" followed by "ja-JP" gives
    // en. A code that is present but empty counts as given and also yields en. Matching is by
    // prefix, so "zh_TW" and "ZH-Hans" both give zh.
    QString raw = code.value_or(preferred.isEmpty() ? QStringLiteral("en") : preferred.first());
    raw = raw.toLower();
    if (raw.startsWith(QLatin1String("zh")))
        return Lang::zh;
    if (raw.startsWith(QLatin1String("ja")))
        return Lang::ja;
    return Lang::en;
}

QString VistrelFeedback::rawValue(Lang lang)
{
    return pick({"zh", "en", "ja"}, lang);
}

QString VistrelFeedback::acceptLanguage(Lang lang)
{
    return pick({"zh-CN,zh;q=0.9", "en-US,en;q=0.9", "ja-JP,ja;q=0.9"}, lang);
}

QString VistrelFeedback::osDescription()
{
    // For example "Debian GNU/Linux 12 (bookworm)", from /etc/os-release.
    return QSysInfo::prettyProductName();
}

QString VistrelFeedback::message(const Failure &failure, Lang lang)
{
    switch (failure.kind) {
    case Kind::server:
        if (!failure.message.isEmpty())
            return failure.message;
        return pick({"提交失败，请稍后重试", "Failed to submit. Please try again later.",
                     "送信に失敗しました。しばらくしてから再度お試しください。"},
                    lang);
    case Kind::network:
        return pick({"网络错误，请检查网络后重试",
                     "Network error. Please check your connection and try again.",
                     "ネットワークエラーです。接続を確認して再度お試しください。"},
                    lang);
    case Kind::timeout:
        return pick({"请求超时，请稍后重试", "The request timed out. Please try again later.",
                     "タイムアウトしました。しばらくしてから再度お試しください。"},
                    lang);
    // The numbers in this and the next two texts are written out, so they must be changed together
    // with minTextLength, maxTextLength and maxContactLength.
    case Kind::tooShort:
        return pick({"问题描述至少需要 2 个字", "Please enter at least 2 characters",
                     "2文字以上で入力してください"},
                    lang);
    case Kind::tooLong:
        return pick({"问题描述最多 2000 个字", "Please keep it under 2000 characters",
                     "2000文字以内で入力してください"},
                    lang);
    case Kind::contactLong:
        return pick({"联系方式最多 100 个字", "Contact must be 100 characters or fewer",
                     "連絡先は100文字以内で入力してください"},
                    lang);
    case Kind::imageTooBig:
        return pick({"图片太大，请换一张更小的图片", "This image is too large. Try a smaller one.",
                     "画像が大きすぎます。小さい画像をお試しください。"},
                    lang);
    case Kind::imageFail:
        return pick({"图片无法处理，请换一张图片", "Could not process this image. Try another one.",
                     "画像を処理できませんでした。別の画像をお試しください。"},
                    lang);
    case Kind::notConfigured:
        // Not one of the form's own texts: it names a setting of this program.
        return L(
            QStringLiteral("未配置反馈服务：请在 prefs.json 的 feedbackBaseURL 中填写 https 地址"));
    }
    return {};
}

// Builds the list from the preferences on every call, so a changed setting applies to the next
// send. When only the fallback base is set, it is the sole entry and is tried first.
QStringList VistrelFeedback::endpoints()
{
    QStringList list;
    for (const char *key : {baseURLKey, fallbackBaseURLKey}) {
        const QString base = trimmedTrailingSlashes(
            typedText(PrefStore::shared().value(QString::fromLatin1(key))).value_or(QString()));
        if (!base.isEmpty())
            list << base + QLatin1String(endpointPath);
    }
    return list;
}

bool VistrelFeedback::isConfigured()
{
    const QStringList list = endpoints();
    return std::any_of(list.begin(), list.end(), [](const QString &endpoint) {
        return isUsableEndpoint(QUrl(endpoint, QUrl::StrictMode));
    });
}

// Asked by isConfigured() before a send and again by attempt() for each address right before it is
// posted to.
bool VistrelFeedback::isUsableEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // The report and the contact never travel in clear over the network; plain http is
    // only for a service on this machine.
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Accepts a loopback address written as such, IPv4 or IPv6. No name is looked up: a host name
    // other than localhost does not parse as an address and is refused, even if it would resolve
    // to this machine.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QByteArray VistrelFeedback::requestBody(const QString &app, const QString &version,
                                        const QString &text, const QString &contact,
                                        const std::optional<QString> &image, Lang lang)
{
    // Version, system and contact are cut to their limits without an error. The text is only
    // trimmed, since send() has already checked its length. Without a picture the "image" key is
    // left out and not sent as null.
    QJsonObject body{
        {QStringLiteral("app"), app},
        {QStringLiteral("version"), firstCharacters(version, maxOSLength)},
        {QStringLiteral("platform"), QStringLiteral("linux")},
        {QStringLiteral("os"), firstCharacters(osDescription(), maxOSLength)},
        {QStringLiteral("lang"), rawValue(lang)},
        {QStringLiteral("text"), trimmedText(text)},
        {QStringLiteral("contact"), firstCharacters(trimmedText(contact), maxContactLength)},
        {QStringLiteral("website"), QString()},
    };
    if (image)
        body.insert(QStringLiteral("image"), *image);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void VistrelFeedback::send(const QString &app, const QString &version, const QString &text,
                           const QString &contact, const std::optional<QString> &image, Lang lang,
                           Completion completion)
{
    // Counted on the trimmed text, the same form requestBody() sends. A single letter between
    // blanks counts as 1 and is too short; both limits are inclusive, so 2000 characters pass and
    // 2001 do not.
    const qsizetype length = characterCount(trimmedText(text));
    if (length < minTextLength) {
        completion({{}, Failure{Kind::tooShort, {}}});
        return;
    }
    if (length > maxTextLength) {
        completion({{}, Failure{Kind::tooLong, {}}});
        return;
    }
    // A picture that is not a JPEG data URL gets this same failure, not only one over the size
    // limit.
    if (image && !isAcceptableImage(*image)) {
        completion({{}, Failure{Kind::imageTooBig, {}}});
        return;
    }
    if (!isConfigured()) {
        completion({{}, Failure{Kind::notConfigured, {}}});
        return;
    }
    post(endpoints(), requestBody(app, version, text, contact, image, lang), lang, requestTimeout,
         std::move(completion));
}

void VistrelFeedback::post(const QStringList &endpoints, const QByteArray &body, Lang lang,
                           std::chrono::milliseconds timeout, Completion completion,
                           std::chrono::milliseconds deadline)
{
    // Shared because the chain must outlive this call: once a request is under way, its finished
    // handler holds the remaining reference.
    auto chain = std::make_shared<PostChain>();
    chain->endpoints = endpoints;
    chain->body = body;
    chain->lang = lang;
    chain->timeout = timeout;
    chain->deadline = deadline;
    chain->completion = std::move(completion);
    // Created here, on the caller's thread, so the replies and the completion are handled by that
    // thread's event loop.
    chain->network = new QNetworkAccessManager;
    // The failure reported when there is no earlier attempt to take one from, as with an empty
    // list.
    attempt(chain, 0, Failure{Kind::network, {}});
}

bool VistrelFeedback::isAcceptableImage(const QString &text)
{
    static const QLatin1String prefix("data:image/jpeg;base64,");
    if (!text.startsWith(prefix))
        return false;
    const QStringView payload = QStringView(text).mid(prefix.size());
    const qsizetype padding = payload.endsWith(QLatin1String("==")) ? 2
                              : payload.endsWith(QLatin1Char('='))  ? 1
                                                                    : 0;
    // The decoded size follows from the length alone, as four base64 characters hold three bytes
    // and each "=" stands for one byte less. For 900000 bytes there are 1200000 characters without
    // padding, which pass. For 900001 there are 1200004 ending in "==", giving 900003 - 2 =
    // 900001, which is refused.
    return payload.size() * 3 / 4 - padding <= maxImageBytes;
}

} // namespace vistrel
