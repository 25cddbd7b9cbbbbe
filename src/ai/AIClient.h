#pragma once

#include "ai/AICancel.h"
#include "ai/AIConfiguration.h"
#include "ai/AIError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

// Sends one image and one instruction to the AI image service chosen in the settings and
// returns the bytes of the image it produced. Every operation stands alone; the network
// ones run on the main thread's event loop and never block it (image and body work runs on
// the thread pool). Failures are thrown as AIError.
namespace vistrel::AIClient {

// Sends png with prompt to config's service and returns the bytes of the image it made,
// not validated (callers decode them and report an unreadable image themselves). width and
// height are the image's size in pixels. Fails with "请先填写 API Key" before any network
// access when the key is empty. Cancelling stops the transfer under way and sends nothing
// more. Main thread.
QCoro::Task<QByteArray> edit(QByteArray png, QString prompt, int width, int height,
                             Configuration config, AICancel cancel = {});

// Image bytes shrunk to PNG with the longer side at most maxSide pixels, or the input
// itself when it is already within the limit or cannot be read or shrunk. Decodes and
// encodes a whole image: call it off the main thread. Callable from any thread.
QByteArray limit(const QByteArray &bytes, int maxSide);

// The POST request of a service address with the key as a bearer token, time-out as for
// every service request. Throws when the address does not parse or would send the key over
// plain http to another machine (AINet::serviceAddress).
QNetworkRequest request(const QString &address, const QString &key);

// Sends a request built by request() with its body and reads the reply by the shared rules
// (checkReply in AIFormats.h). Main thread.
QCoro::Task<QJsonObject> send(QNetworkRequest request, QByteArray body, AICancel cancel);

// Fetches an image address found in a reply (https, or http to this machine; a 2xx answer
// only). Main thread.
QCoro::Task<QByteArray> download(QString address, AICancel cancel);

// The image of an image-generation reply: decoded "b64_json", else the downloaded "url".
QCoro::Task<QByteArray> imageFromData(QJsonObject reply, AICancel cancel);

} // namespace vistrel::AIClient
