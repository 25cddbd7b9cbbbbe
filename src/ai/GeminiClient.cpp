/*
 * Sends a picture and a prompt to the Gemini service and brings back the edited image. edit() runs
 * the steps in order: request, body, transfer, reply. Building the body and decoding the reply
 * happen on the work pool, since both handle whole images, while the transfer is started from the
 * calling thread. readEditReply() never throws for a bad reply; it returns a message that edit()
 * raises once the key has been masked. The address and aspect helpers are stateless and also serve
 * callers outside this flow.
 */
#include "ai/GeminiClient.h"

#include "ai/AIFormats.h"
#include "ai/AINetwork.h"
#include "core/AIProvider.h"
#include "core/Localization.h"
#include "core/WorkPool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace vistrel::GeminiClient {

const QList<Aspect> &aspects()
{
    // "1:1" must stay first, because closestAspect() starts from the first text together with a
    // fixed ratio of 1.0.
    static const QList<Aspect> table{
        {QStringLiteral("1:1"), 1.0},         {QStringLiteral("2:3"), 2.0 / 3.0},
        {QStringLiteral("3:2"), 1.5},         {QStringLiteral("3:4"), 0.75},
        {QStringLiteral("4:3"), 4.0 / 3.0},   {QStringLiteral("4:5"), 0.8},
        {QStringLiteral("5:4"), 1.25},        {QStringLiteral("9:16"), 0.5625},
        {QStringLiteral("16:9"), 16.0 / 9.0}, {QStringLiteral("21:9"), 7.0 / 3.0},
    };
    return table;
}

QString closestAspect(int width, int height)
{
    // Prevents a division by zero. A width of 0 still gives an infinite distance for each entry,
    // so no comparison succeeds and "1:1" is returned.
    const double h = height < 2 ? 1.0 : double(height);
    const double r = double(width) / h;
    const QList<Aspect> &table = aspects();
    QString best = table.first().text;
    double d = std::abs(std::log(1.0 / r));
    for (qsizetype i = 1; i < table.size(); ++i) {
        // The logarithm makes twice as wide and half as wide equally far away. For 1920×1080 the
        // ratio is about 1.778: "1:1" starts at 0.575, "3:2" lowers it to 0.170, and "16:9" wins
        // with practically 0.
        const double e = std::abs(std::log(table[i].ratio / r));
        if (e < d) {
            best = table[i].text;
            d = e;
        }
    }
    return best;
}

QString apiHost()
{
    return QUrl(AIProviders::defaultBase(AIProvider::gemini)).host();
}

QString apiDomain()
{
    const QStringList labels = apiHost().split(QLatin1Char('.'));
    // Keeps the last two labels, so a host such as "api.example.com" gives "example.com"; a host
    // of one or two labels is returned whole.
    return labels.size() <= 2 ? apiHost() : labels.mid(labels.size() - 2).join(QLatin1Char('.'));
}

QString address(const QString &base, const QString &model)
{
    // Nothing is normalised here, so base must arrive without a trailing slash and model without a
    // "models/" prefix.
    return base + QStringLiteral("/v1beta/models/") + model + QStringLiteral(":generateContent");
}

bool sendsAuthorization(const QString &base)
{
    return !base.contains(apiDomain());
}

QNetworkRequest editRequest(const QString &base, const QString &key, const QString &model)
{
    // The address is checked before the key is attached, so a refused address ends the call with
    // no request holding the key.
    QNetworkRequest request(AINet::serviceAddress(address(base, model)));
    request.setTransferTimeout(AINet::serviceTimeoutMs);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-goog-api-key", key.toUtf8());
    if (sendsAuthorization(base))
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return request;
}

QByteArray editBody(const QString &prompt, const QByteArray &png, const QString &aspect)
{
    const QJsonObject inlineData{{QStringLiteral("mimeType"), QStringLiteral("image/png")},
                                 {QStringLiteral("data"), QString::fromLatin1(png.toBase64())}};
    const QJsonArray parts{QJsonObject{{QStringLiteral("text"), prompt}},
                           QJsonObject{{QStringLiteral("inlineData"), inlineData}}};
    const QJsonObject content{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("parts"), parts}};
    // Both answer kinds are requested, and readEditReply() relies on that: when no image comes,
    // the text is what explains why. The aspect string is passed on unchecked.
    const QJsonObject generationConfig{
        {QStringLiteral("responseModalities"),
         QJsonArray{QStringLiteral("TEXT"), QStringLiteral("IMAGE")}},
        {QStringLiteral("imageConfig"),
         QJsonObject{{QStringLiteral("imageSize"), QStringLiteral("2K")},
                     {QStringLiteral("aspectRatio"), aspect}}},
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("contents"), QJsonArray{content}},
                                     {QStringLiteral("generationConfig"), generationConfig}})
        .toJson(QJsonDocument::Compact);
}

EditReply readEditReply(int status, const QByteArray &body)
{
    // A body that is not JSON is not reported as such: it simply holds no image.
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    EditReply result;
    // Redirect statuses count as failures too. The service's own message is preferred; when it is
    // missing or not a string, the start of the raw body stands in for it.
    if (status >= 300) {
        const QJsonValue message =
            reply.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
        result.error =
            LF(QStringLiteral("接口返回 %@：%@"),
               {QString::number(status),
                message.isString() ? message.toString() : AIClient::utf8Prefix(body, 300)});
        return result;
    }

    QString texts;
    const auto candidates = AIClient::objectArray(reply.value(QLatin1String("candidates")));
    for (const QJsonObject &candidate : candidates.value_or(QList<QJsonObject>())) {
        const QJsonObject content = candidate.value(QLatin1String("content")).toObject();
        const auto parts = AIClient::objectArray(content.value(QLatin1String("parts")));
        for (const QJsonObject &part : parts.value_or(QList<QJsonObject>())) {
            // Some relays write the snake-case name; it is read only when the other is absent.
            const QJsonValue inlineValue = part.contains(QLatin1String("inlineData"))
                                               ? part.value(QLatin1String("inlineData"))
                                               : part.value(QLatin1String("inline_data"));
            const QJsonValue data = inlineValue.toObject().value(QLatin1String("data"));
            if (inlineValue.isObject() && data.isString()) {
                // Data that does not decode is not an error. The loop goes on to this part's text
                // and the parts after it, so a later valid image can still be returned.
                if (auto bytes = AIClient::strictBase64(data.toString())) {
                    result.image = std::move(*bytes);
                    return result;
                }
            }
            const QJsonValue text = part.value(QLatin1String("text"));
            if (text.isString())
                texts += text.toString();
        }
    }
    // Reached only when no candidate gave an image. The texts of all candidates are joined by
    // then, and the limit keeps a long answer from flooding the error message.
    result.error = texts.isEmpty() ? L(QStringLiteral("模型没有返回图片"))
                                   : LF(QStringLiteral("模型没有返回图片：%@"),
                                        {AIClient::characterPrefix(texts, 200)});
    return result;
}

QCoro::Task<QByteArray> edit(QByteArray png, QString prompt, QString aspect, QString base,
                             QString key, QString model, AICancel cancel)
{
    const QNetworkRequest request = editRequest(base, key, model);
    const QFuture<QByteArray> made = QtConcurrent::run(
        workPool(), [png, prompt, aspect] { return editBody(prompt, png, aspect); });
    const QByteArray body = co_await made;
    QCoro::Task<AINet::Response> posted = AINet::post(request, body, cancel);
    const AINet::Response response = co_await posted;
    // Decoding may involve many megabytes of Base64, so it leaves the main thread. The response is
    // captured by value for the worker.
    const QFuture<EditReply> read = QtConcurrent::run(
        workPool(), [response] { return readEditReply(response.status, response.body); });
    const EditReply reply = co_await read;
    // The handle may have been cancelled while the worker was decoding, after post() had finished.
    // Testing it before the reply makes cancellation win over both an image and an error message.
    if (cancel.isCancelled())
        throw AIError::cancelled();
    // The message may quote the service's reply, which can echo the key. The request is passed
    // along because redacted() takes the key to mask from its headers.
    if (!reply.image)
        throw AIError(AINet::redacted(reply.error, request));
    co_return *reply.image;
}

} // namespace vistrel::GeminiClient
