/*
 * Carries one image edit from the source picture and prompt to the bytes of the result. edit()
 * checks the key and the cancel handle, then picks a coroutine by provider. The three coroutines
 * here build their body on the work pool, post it through send() and get the picture through
 * download() or imageFromData(). Parameters are taken by value, so they live in the coroutine
 * frame while it is suspended. Copies of one cancel handle pass down the chain, and failures
 * travel back up through the awaits as exceptions.
 */
#include "ai/AIClient.h"

#include "ai/AIFormats.h"
#include "ai/AINetwork.h"
#include "ai/GeminiClient.h"
#include "core/ImageEncoders.h"
#include "core/Localization.h"
#include "core/WorkPool.h"

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vistrel::AIClient {

namespace {

// The longest side each service accepts comfortably; Gemini takes the image as it is.
constexpr int dashScopeMaxSide = 3072;
constexpr int arkMaxSide = 4096;
constexpr int openAIMaxSide = 2048;

QCoro::Task<QByteArray> editDashScope(QByteArray png, QString prompt, QString base,
                                      Configuration config, AICancel cancel)
{
    // The lambda captures copies, because it runs on a pool thread while this coroutine is
    // suspended. Scaling the picture and turning it into Base64 are too slow for the main thread.
    const QFuture<QByteArray> made =
        QtConcurrent::run(workPool(), [png, prompt, model = config.model] {
            return dashScopeBody(model, prompt, limit(png, dashScopeMaxSide));
        });
    const QByteArray body = co_await made;
    QNetworkRequest req = request(dashScopeAddress(base), config.key);
    req.setRawHeader("Content-Type", "application/json");
    QCoro::Task<QJsonObject> sent = send(req, body, cancel);
    const QJsonObject reply = co_await sent;
    // This service answers with addresses of pictures instead of their bytes, so a second transfer
    // is needed. Only the first address is used.
    const QStringList addresses = dashScopeImageAddresses(reply);
    if (addresses.isEmpty())
        throw AIError(L(QStringLiteral("模型没有返回图片")));
    QCoro::Task<QByteArray> fetched = download(addresses.first(), cancel);
    co_return co_await fetched;
}

QCoro::Task<QByteArray> editArk(QByteArray png, QString prompt, int width, int height, QString base,
                                Configuration config, AICancel cancel)
{
    const QFuture<QByteArray> made =
        QtConcurrent::run(workPool(), [png, prompt, width, height, model = config.model] {
            // The output size comes from the caller's width and height, not from the picture after
            // limit() has shrunk it.
            return arkBody(model, prompt, limit(png, arkMaxSide), seedreamSize(width, height));
        });
    const QByteArray body = co_await made;
    QNetworkRequest req = request(arkAddress(base), config.key);
    req.setRawHeader("Content-Type", "application/json");
    QCoro::Task<QJsonObject> sent = send(req, body, cancel);
    const QJsonObject reply = co_await sent;
    QCoro::Task<QByteArray> image = imageFromData(reply, cancel);
    co_return co_await image;
}

QCoro::Task<QByteArray> editOpenAI(QByteArray png, QString prompt, QString base,
                                   Configuration config, AICancel cancel)
{
    // The boundary is made before the body because the same text must stand in the body and in the
    // Content-Type header; the service could not split the form if they differed.
    const QString boundary = newBoundary();
    const QFuture<QByteArray> made =
        QtConcurrent::run(workPool(), [png, prompt, boundary, model = config.model] {
            return multipartBody(boundary, model, prompt, limit(png, openAIMaxSide));
        });
    const QByteArray body = co_await made;
    QNetworkRequest req = request(openAIEditsAddress(base), config.key);
    req.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    QCoro::Task<QJsonObject> sent = send(req, body, cancel);
    const QJsonObject reply = co_await sent;
    QCoro::Task<QByteArray> image = imageFromData(reply, cancel);
    co_return co_await image;
}

} // namespace

// GCC 12 may destroy the temporaries of a co_await expression twice, so every task and
// future in this folder is made in a statement of its own and awaited by name.
QCoro::Task<QByteArray> edit(QByteArray png, QString prompt, int width, int height,
                             Configuration config, AICancel cancel)
{
    if (config.key.isEmpty())
        throw AIError(L(QStringLiteral("请先填写 API Key")));
    if (cancel.isCancelled())
        throw AIError::cancelled();
    // The address builders append paths that begin with "/", so a trailing slash left here would
    // be doubled.
    const QString base = normalizedBase(config.base);
    // Starts as an empty task; the switch fills it, and it is awaited once below, whichever
    // provider was chosen.
    QCoro::Task<QByteArray> branch;
    switch (config.provider) {
    case AIProvider::gemini:
        branch = GeminiClient::edit(png, prompt, GeminiClient::closestAspect(width, height), base,
                                    config.key, config.model, cancel);
        break;
    case AIProvider::qwen:
        branch = editDashScope(png, prompt, base, config, cancel);
        break;
    case AIProvider::doubao:
        branch = editArk(png, prompt, width, height, base, config, cancel);
        break;
    case AIProvider::openai:
        branch = editOpenAI(png, prompt, base, config, cancel);
        break;
    }
    co_return co_await branch;
}

QByteArray limit(const QByteArray &bytes, int maxSide)
{
    QImage image;
    if (!image.loadFromData(bytes))
        return bytes;
    const int longer = std::max(image.width(), image.height());
    if (maxSide >= longer)
        return bytes;
    // One factor serves both sides, which keeps the aspect ratio. With maxSide 2048, 4096x1000
    // gives 0.5 and so 2048x500. A very thin picture such as 5000x1 would get a height of 0, and
    // the input is then returned unchanged.
    const double s = double(maxSide) / double(longer);
    const int width = int(double(image.width()) * s);
    const int height = int(double(image.height()) * s);
    if (width <= 0 || height <= 0)
        return bytes;

    // Redraw in sRGB with premultiplied alpha, the space smooth scaling works in.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
        image.convertToColorSpace(QColorSpace::SRgb);
    // Remembered before the conversion, since the premultiplied format has an alpha channel even
    // for an opaque picture. Opaque results go back to RGB32 below, so no needless alpha reaches
    // the encoder.
    const bool opaque = !image.hasAlphaChannel();
    QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return bytes;
    if (opaque)
        scaled = scaled.convertToFormat(QImage::Format_RGB32);

    const EncodedImage png = encodePng(scaled);
    return png.ok() ? png.data : bytes;
}

QNetworkRequest request(const QString &address, const QString &key)
{
    QNetworkRequest req(AINet::serviceAddress(address));
    req.setTransferTimeout(AINet::serviceTimeoutMs);
    req.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return req;
}

QCoro::Task<QJsonObject> send(QNetworkRequest request, QByteArray body, AICancel cancel)
{
    // Transport failures are thrown from post(). HTTP error statuses come back as an ordinary
    // response and are judged by checkReply().
    QCoro::Task<AINet::Response> posted = AINet::post(request, body, cancel);
    const AINet::Response response = co_await posted;
    // The body can hold a whole picture as Base64, so it is parsed on the pool.
    const QFuture<ReplyCheck> read = QtConcurrent::run(
        workPool(), [response] { return checkReply(response.status, response.body); });
    const ReplyCheck check = co_await read;
    // No transfer is left to abort while the body is being parsed, so a cancel() from that time is
    // noticed only here.
    if (cancel.isCancelled())
        throw AIError::cancelled();
    // The message may be the service's own words and could quote the key, so the key is blanked
    // out first.
    if (!check.object)
        throw AIError(AINet::redacted(check.error, request));
    co_return *check.object;
}

QCoro::Task<QByteArray> download(QString address, AICancel cancel)
{
    const QUrl url(address, QUrl::StrictMode);
    // A relative address parses as valid but has no scheme, hence the extra test. Which schemes
    // are accepted is decided in AINet::get().
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        throw AIError(L(QStringLiteral("返回的图片地址不正确")));
    // This request is built from the address alone, so the API key is not sent to the host that
    // stores the picture.
    QCoro::Task<AINet::Response> fetched = AINet::get(url, cancel);
    const AINet::Response response = co_await fetched;
    if (response.status < 200 || response.status >= 300)
        throw AIError(LF(QStringLiteral("下载返回的图片失败（HTTP %@）"),
                         {QString::number(response.status)}));
    co_return response.body;
}

QCoro::Task<QByteArray> imageFromData(QJsonObject reply, AICancel cancel)
{
    const QFuture<ReplyImage> found =
        QtConcurrent::run(workPool(), [reply] { return imageInData(reply); });
    const ReplyImage image = co_await found;
    if (cancel.isCancelled())
        throw AIError::cancelled();
    // Embedded bytes win over an address and save a second transfer.
    if (image.bytes)
        co_return *image.bytes;
    if (image.address) {
        QCoro::Task<QByteArray> fetched = download(*image.address, cancel);
        co_return co_await fetched;
    }
    throw AIError(L(QStringLiteral("模型没有返回图片")));
}

} // namespace vistrel::AIClient
