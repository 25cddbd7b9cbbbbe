/*
 * Turns image-service traffic into values a test can compare, and builds the answers to send back.
 * A request body taken by TestHttpServer is parsed into its prompt and decoded image, while a
 * solid-colour image can be wrapped as a JSON reply or an error returned instead. The functions
 * share no state, so they can be called in any order.
 */
#pragma once

#include "support/TestHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vistrel::test {

// The image service of the tests, answering like Gemini's generateContent on 127.0.0.1.
struct GeminiRequest {
    QString prompt;
    QImage image; // the image that was sent, decoded
};

// What one generateContent request carried: its instruction and its image.
inline GeminiRequest parseGeminiRequest(const TestHttpServer::Request &request)
{
    GeminiRequest parsed;
    // Missing keys, an empty array or invalid JSON fall through as empty values, so such a body
    // gives an empty prompt and a null image instead of stopping the test.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonArray parts = body.value(QLatin1String("contents"))
                                 .toArray()
                                 .first()
                                 .toObject()
                                 .value(QLatin1String("parts"))
                                 .toArray();
    // Parts may come in any order; when several carry text or an image, the last one wins.
    for (const QJsonValue &part : parts) {
        const QJsonObject object = part.toObject();
        if (object.contains(QLatin1String("text")))
            parsed.prompt = object.value(QLatin1String("text")).toString();
        const QJsonObject inlineData = object.value(QLatin1String("inlineData")).toObject();
        if (!inlineData.isEmpty())
            parsed.image = QImage::fromData(QByteArray::fromBase64(
                inlineData.value(QLatin1String("data")).toString().toLatin1()));
    }
    return parsed;
}

inline QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so the pixels survive the trip; a null image leaves the bytes empty.
    image.save(&buffer, "PNG");
    return bytes;
}

// A reply of generateContent carrying the image as inline data.
inline TestHttpServer::Reply geminiImageReply(const QImage &image)
{
    QJsonObject inlineData;
    inlineData.insert(QStringLiteral("mimeType"), QStringLiteral("image/png"));
    inlineData.insert(QStringLiteral("data"), QString::fromLatin1(pngOf(image).toBase64()));
    QJsonObject imagePart;
    imagePart.insert(QStringLiteral("inlineData"), inlineData);
    QJsonObject textPart;
    textPart.insert(QStringLiteral("text"), QStringLiteral("done"));
    QJsonObject content;
    // The text comes before the image, so a client that reads just the first part finds no
    // picture.
    content.insert(QStringLiteral("parts"), QJsonArray{textPart, imagePart});
    QJsonObject candidate;
    candidate.insert(QStringLiteral("content"), content);
    QJsonObject reply;
    reply.insert(QStringLiteral("candidates"), QJsonArray{candidate});
    return TestHttpServer::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// The service's own error answer.
inline TestHttpServer::Reply geminiErrorReply(const QString &message, int status = 500)
{
    // The status goes into the body as well as the HTTP response, so both agree.
    const QJsonObject reply{{"error", QJsonObject{{"code", status}, {"message", message}}}};
    return TestHttpServer::json(QJsonDocument(reply).toJson(QJsonDocument::Compact), status);
}

// An image of one colour, different for every n.
inline QImage solidImage(int n, QSize size = QSize(48, 32))
{
    QImage image(size, QImage::Format_RGB32);
    // Hues step by 67 degrees: n = 1 gives 67 and n = 6 gives 402 % 360 = 42. They repeat after
    // 360 values, and n must not be negative.
    image.fill(QColor::fromHsv((n * 67) % 360, 220, 230));
    return image;
}

} // namespace vistrel::test
