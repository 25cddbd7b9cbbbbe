#pragma once

#include "ai/AICancel.h"
#include "ai/AIError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The Gemini image service: its own request, sending and reply handling.
namespace vistrel::GeminiClient {

struct Aspect {
    QString text; // "16:9"
    double ratio; // width ÷ height
};

// The ten output aspect ratios the service offers, "1:1" first.
const QList<Aspect> &aspects();

// The entry of aspects() nearest to width ÷ height on a logarithmic scale; a height below 2
// counts as 1, a tie keeps the earlier entry.
QString closestAspect(int width, int height);

// The host of the public Gemini API and its domain (taken from the default base address).
QString apiHost();
QString apiDomain();

// base + "/v1beta/models/" + model + ":generateContent".
QString address(const QString &base, const QString &model);

// The official endpoint takes the key in "x-goog-api-key" alone; any base outside Google's
// API domain (a relay) also gets it as a bearer token.
bool sendsAuthorization(const QString &base);

// The request of an image edit (before its body). Throws AIError when the address does not
// parse or would send the key over plain http to another machine.
QNetworkRequest editRequest(const QString &base, const QString &key, const QString &model);

// The JSON body of an image edit: the prompt, the PNG inline, text and image answers, a 2K
// image in the given aspect ratio.
QByteArray editBody(const QString &prompt, const QByteArray &png, const QString &aspect);

// The image of an edit reply (the first inline data that decodes), or the message of the
// error to raise.
struct EditReply {
    std::optional<QByteArray> image;
    QString error;
};
EditReply readEditReply(int status, const QByteArray &body);

// Sends one edit to the Gemini service at base (already without trailing slashes) and
// returns the image bytes. Main thread.
QCoro::Task<QByteArray> edit(QByteArray png, QString prompt, QString aspect, QString base,
                             QString key, QString model, AICancel cancel = {});

} // namespace vistrel::GeminiClient
