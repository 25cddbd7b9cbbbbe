/*
 * Builds the addresses and bodies sent to three image services and reads their answers. A base
 * address goes through normalizedBase() first, and the address functions then append their paths
 * to it. On the way back checkReply() turns status and body into either a JSON object or an error
 * text; the object then goes to imageInData() or dashScopeImageAddresses(). A missing or misshapen
 * part of a reply yields an empty result instead of an exception, and the caller decides what to
 * report.
 */
#include "ai/AIFormats.h"

#include "core/Localization.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace vistrel::AIClient {

namespace {

const QByteArray crlf("\r\n");

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Compares code units with ASCII ranges, because QChar's own letter and digit tests also accept
// other scripts.
bool isBase64Letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '/';
}

} // namespace

QString normalizedBase(QString base)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString dataURL(const QByteArray &png)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // Counts the "=" signs from the end. "QQ==" has two and decodes to the single byte 0x41;
    // "Q===" has three and is refused.
    while (padding < text.size() && text[text.size() - 1 - padding] == QLatin1Char('='))
        ++padding;
    if (padding > 2)
        return std::nullopt;
    const qsizetype letters = text.size() - padding;
    // An "=" before the final run, as in "Q=Q=", fails here. The scan also has to come before
    // toLatin1(), which replaces characters outside Latin-1.
    for (qsizetype i = 0; i < letters; ++i) {
        if (!isBase64Letter(text[i]))
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString utf8Prefix(const QByteArray &bytes, qsizetype count)
{
    const QByteArray cut = bytes.left(count);
    const QString text = QString::fromUtf8(cut);
    // Invalid or cut sequences decode to U+FFFD and no longer round-trip.
    return text.toUtf8() == cut ? text : QString();
}

QString characterPrefix(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    // toNextBoundary() gives -1 past the end, so the loop stops short when the text has fewer
    // characters. For "abc", a count of 2 stops at position 2 and gives "ab", while a count of 5
    // reaches only 3 and returns the whole text.
    while (characters < count && finder.toNextBoundary() != -1)
        ++characters;
    return characters < count ? text : text.left(finder.position());
}

// An empty array gives an empty list, not nothing, so callers that need a first element must test
// for both.
std::optional<QList<QJsonObject>> objectArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        objects.append(element.toObject());
    }
    return objects;
}

ReplyCheck checkReply(int status, const QByteArray &body)
{
    // A body that is not JSON leaves a null document: isObject is then false and object is empty.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const bool isObject = document.isObject();
    const QJsonObject object = document.object();

    std::optional<QString> message;
    if (isObject) {
        const QJsonValue error = object.value(QLatin1String("error"));
        const QJsonValue nested = error.toObject().value(QLatin1String("message"));
        const QJsonValue top = object.value(QLatin1String("message"));
        // The message nested in "error" is preferred to the one at the top level. Looking it up is
        // harmless when "error" is not an object, because toObject() then returns an empty one.
        if (error.isObject() && nested.isString())
            message = nested.toString();
        else if (top.isString())
            message = top.toString();
    }

    ReplyCheck check;
    if (status >= 300) {
        check.error = LF(QStringLiteral("接口返回 %@：%@"),
                         {QString::number(status), message.value_or(utf8Prefix(body, 300))});
        return check;
    }
    if (!isObject) {
        check.error = LF(QStringLiteral("接口返回的内容看不懂：%@"), {utf8Prefix(body, 200)});
        return check;
    }
    // A reply below 300 can still report a failure. {"message":"x"} alone becomes an error, but
    // the same message beside "data" or "output" is ignored and the object is returned.
    if (message && !object.contains(QLatin1String("data")) &&
        !object.contains(QLatin1String("output"))) {
        check.error = *message;
        return check;
    }
    check.object = object;
    return check;
}

ReplyImage imageInData(const QJsonObject &reply)
{
    ReplyImage image;
    const auto data = objectArray(reply.value(QLatin1String("data")));
    if (!data || data->isEmpty())
        return image;
    const QJsonObject &first = data->first();
    const QJsonValue b64 = first.value(QLatin1String("b64_json"));
    // Base64 that does not decode is not an error yet: bytes stays empty and the "url" is tried
    // next.
    if (b64.isString()) {
        image.bytes = strictBase64(b64.toString());
        if (image.bytes)
            return image;
    }
    const QJsonValue url = first.value(QLatin1String("url"));
    if (url.isString())
        image.address = url.toString();
    return image;
}

QString dashScopeAddress(const QString &base)
{
    return base + QStringLiteral("/services/aigc/multimodal-generation/generation");
}

QByteArray dashScopeBody(const QString &model, const QString &prompt, const QByteArray &png)
{
    const QJsonArray content{QJsonObject{{QStringLiteral("image"), dataURL(png)}},
                             QJsonObject{{QStringLiteral("text"), prompt}}};
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), content}};
    return compact(QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("input"), QJsonObject{{QStringLiteral("messages"), QJsonArray{message}}}},
        {QStringLiteral("parameters"), QJsonObject{{QStringLiteral("n"), 1},
                                                   {QStringLiteral("watermark"), false},
                                                   {QStringLiteral("prompt_extend"), false}}},
    });
}

QStringList dashScopeImageAddresses(const QJsonObject &reply)
{
    QStringList addresses;
    const auto choices = objectArray(
        reply.value(QLatin1String("output")).toObject().value(QLatin1String("choices")));
    if (!reply.value(QLatin1String("output")).isObject() || !choices || choices->isEmpty())
        return addresses;
    const QJsonValue message = choices->first().value(QLatin1String("message"));
    if (!message.isObject())
        return addresses;
    // Parts without an "image" text, such as a written remark, are skipped below, but a part that
    // is not an object voids the whole list.
    const auto content = objectArray(message.toObject().value(QLatin1String("content")));
    if (!content)
        return addresses;
    for (const QJsonObject &element : *content) {
        const QJsonValue image = element.value(QLatin1String("image"));
        if (image.isString())
            addresses.append(image.toString());
    }
    return addresses;
}

QString arkAddress(const QString &base)
{
    return base + QStringLiteral("/images/generations");
}

QByteArray arkBody(const QString &model, const QString &prompt, const QByteArray &png,
                   const QString &size)
{
    return compact(QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("image"), dataURL(png)},
        {QStringLiteral("size"), size},
        {QStringLiteral("response_format"), QStringLiteral("b64_json")},
        {QStringLiteral("sequential_image_generation"), QStringLiteral("disabled")},
        {QStringLiteral("watermark"), false},
    });
}

QString seedreamSize(int width, int height)
{
    // A height below 2 counts as 1, which avoids dividing by zero. The clamp's lower bound does
    // the same for a width of 0, since r divides w0 below.
    const double h = height < 2 ? 1.0 : double(height);
    const double r = std::clamp(double(width) / h, 1.0 / 16.0, 16.0);
    // Solves width times height = 4194304 for the ratio r. 4000x1000 gives r = 4 and 4096x1024.
    // 10000x100 is clamped to r = 16, giving 8192x512, which f = 0.5 brings down to 4096x256.
    const double w0 = std::sqrt(4194304.0 * r);
    const double h0 = w0 / r;
    const double f = std::min(4096.0 / std::max(w0, h0), 1.0);
    // Rounds down to a multiple of 8, so rounding cannot push a side above 4096.
    const auto side = [f](double v) { return qint64(std::trunc(v * f * 0.125)) * 8; };
    return QStringLiteral("%1x%2").arg(side(w0)).arg(side(h0));
}

QString openAIEditsAddress(const QString &base)
{
    // A base may or may not already include the version. The test relies on normalizedBase()
    // having removed trailing slashes, otherwise "/v1/" would get a second "/v1".
    return base.endsWith(QLatin1String("/v1")) ? base + QStringLiteral("/images/edits")
                                               : base + QStringLiteral("/v1/images/edits");
}

QString newBoundary()
{
    return QStringLiteral("Vistrel-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray multipartBody(const QString &boundary, const QString &model, const QString &prompt,
                         const QByteArray &png)
{
    const QByteArray dashes = "--" + boundary.toUtf8();
    QByteArray body;
    // The extra 1024 bytes are an estimate for headers and fields; a long prompt just makes the
    // array grow.
    body.reserve(png.size() + 1024);
    const auto field = [&](const QByteArray &name, const QString &value) {
        body += dashes + crlf;
        // The second line break makes the empty line that separates a part's headers from its
        // value.
        body += "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf;
        body += value.toUtf8() + crlf;
    };
    field("model", model);
    field("prompt", prompt);
    field("n", QStringLiteral("1"));
    body += dashes + crlf;
    body += "Content-Disposition: form-data; name=\"image\"; filename=\"screenshot.png\"" + crlf;
    body += "Content-Type: image/png" + crlf + crlf;
    body += png;
    // The line break before the dashes belongs to the delimiter, not to the picture. The two
    // dashes after the boundary mark the end of the form.
    body += crlf + dashes + "--" + crlf;
    return body;
}

} // namespace vistrel::AIClient
