#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The request and reply formats of the DashScope, Ark and OpenAI-compatible image services,
// and the reply rules they share. Pure functions: callable from any thread, no network.
namespace vistrel::AIClient {

// The base address without any trailing "/" (however many there are).
QString normalizedBase(QString base);

// "data:image/png;base64," and the Base64 text of the bytes.
QString dataURL(const QByteArray &png);

// Standard Base64 read strictly: the alphabet A–Z a–z 0–9 + / only, padded to a multiple
// of four with at most two "=" at the end; white space or line breaks make it invalid.
std::optional<QByteArray> strictBase64(const QString &text);

// The first count bytes decoded as UTF-8, or empty text when they are not valid UTF-8
// (for example when the cut splits a character).
QString utf8Prefix(const QByteArray &bytes, qsizetype count);

// The first count characters (grapheme clusters) of a text.
QString characterPrefix(const QString &text, qsizetype count);

// The elements of a JSON array when every one is an object; nothing otherwise.
std::optional<QList<QJsonObject>> objectArray(const QJsonValue &value);

// A service reply read by the shared rules: the JSON object, or the message of the error
// to raise. A status of 300 or more is an error even when the body holds an image.
struct ReplyCheck {
    std::optional<QJsonObject> object;
    QString error; // set when object is absent; verbatim when it is the service's message
};
ReplyCheck checkReply(int status, const QByteArray &body);

// Where the image of an image-generation reply ("data"[0]) is: its decoded "b64_json", else
// its "url"; neither when the reply has none.
struct ReplyImage {
    std::optional<QByteArray> bytes;
    std::optional<QString> address;
};
ReplyImage imageInData(const QJsonObject &reply);

// DashScope multimodal generation.
QString dashScopeAddress(const QString &base);
QByteArray dashScopeBody(const QString &model, const QString &prompt, const QByteArray &png);
QStringList dashScopeImageAddresses(const QJsonObject &reply);

// Ark image generation.
QString arkAddress(const QString &base);
QByteArray arkBody(const QString &model, const QString &prompt, const QByteArray &png,
                   const QString &size);
// The output size for Ark: about 2048 × 2048 pixels of area in the image's aspect ratio
// (clamped to 1:16 … 16:1), the longer side at most 4096, both sides multiples of 8;
// written as in "2728x1536".
QString seedreamSize(int width, int height);

// OpenAI-compatible image edits, a multipart form.
QString openAIEditsAddress(const QString &base);
// "Vistrel-" and a new random UUID in upper case.
QString newBoundary();
QByteArray multipartBody(const QString &boundary, const QString &model, const QString &prompt,
                         const QByteArray &png);

} // namespace vistrel::AIClient
