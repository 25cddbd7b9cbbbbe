#include "ai/AIClient.h"

#include "ai/AIFormats.h"
#include "ai/AINetwork.h"
#include "ai/GeminiClient.h"
#include "core/Localization.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace vistrel::AIClient {

using GeminiClient::APIError;

namespace {

// The longest side each service accepts comfortably; Gemini takes the image as it is.
constexpr int dashScopeMaxSide = 3072;
constexpr int arkMaxSide = 4096;
constexpr int openAIMaxSide = 2048;

QCoro::Task<QByteArray> editDashScope(QByteArray png, QString prompt, QString base,
                                      Configuration config, AICancel cancel)
{
    const QByteArray body = co_await QtConcurrent::run([png, prompt, model = config.model] {
        return dashScopeBody(model, prompt, limit(png, dashScopeMaxSide));
    });
    QNetworkRequest req = request(dashScopeAddress(base), config.key);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const QJsonObject reply = co_await send(std::move(req), body, cancel);
    const QStringList addresses = dashScopeImageAddresses(reply);
    if (addresses.isEmpty())
        throw APIError(L(QStringLiteral("模型没有返回图片")));
    co_return co_await download(addresses.first(), cancel);
}

QCoro::Task<QByteArray> editArk(QByteArray png, QString prompt, int width, int height, QString base,
                                Configuration config, AICancel cancel)
{
    const QByteArray body =
        co_await QtConcurrent::run([png, prompt, width, height, model = config.model] {
            return arkBody(model, prompt, limit(png, arkMaxSide), seedreamSize(width, height));
        });
    QNetworkRequest req = request(arkAddress(base), config.key);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const QJsonObject reply = co_await send(std::move(req), body, cancel);
    co_return co_await imageFromData(reply, cancel);
}

QCoro::Task<QByteArray> editOpenAI(QByteArray png, QString prompt, QString base,
                                   Configuration config, AICancel cancel)
{
    const QString boundary = newBoundary();
    const QByteArray body =
        co_await QtConcurrent::run([png, prompt, boundary, model = config.model] {
            return multipartBody(boundary, model, prompt, limit(png, openAIMaxSide));
        });
    QNetworkRequest req = request(openAIEditsAddress(base), config.key);
    req.setHeader(QNetworkRequest::ContentTypeHeader,
                  QByteArray("multipart/form-data; boundary=" + boundary.toUtf8()));
    const QJsonObject reply = co_await send(std::move(req), body, cancel);
    co_return co_await imageFromData(reply, cancel);
}

} // namespace

QCoro::Task<QByteArray> edit(QByteArray png, QString prompt, int width, int height,
                             Configuration config, AICancel cancel)
{
    if (config.key.isEmpty())
        throw APIError(L(QStringLiteral("请先填写 API Key")));
    if (cancel.isCancelled())
        throw APIError::cancelled();
    const QString base = normalizedBase(config.base);
    switch (config.provider) {
    case AIProvider::gemini:
        co_return co_await GeminiClient::edit(std::move(png), std::move(prompt),
                                              GeminiClient::closestAspect(width, height), base,
                                              config.key, config.model, cancel);
    case AIProvider::qwen:
        co_return co_await editDashScope(std::move(png), std::move(prompt), base, config, cancel);
    case AIProvider::doubao:
        co_return co_await editArk(std::move(png), std::move(prompt), width, height, base, config,
                                   cancel);
    case AIProvider::openai:
        break;
    }
    co_return co_await editOpenAI(std::move(png), std::move(prompt), base, config, cancel);
}

QByteArray limit(const QByteArray &bytes, int maxSide)
{
    QImage image;
    if (!image.loadFromData(bytes))
        return bytes;
    const int longer = std::max(image.width(), image.height());
    if (maxSide >= longer)
        return bytes;
    const double s = double(maxSide) / double(longer);
    const int width = int(double(image.width()) * s);
    const int height = int(double(image.height()) * s);
    if (width <= 0 || height <= 0)
        return bytes;

    // Redraw in sRGB with premultiplied alpha, the space smooth scaling works in.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
        image.convertToColorSpace(QColorSpace::SRgb);
    const bool opaque = !image.hasAlphaChannel();
    QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return bytes;
    if (opaque)
        scaled = scaled.convertToFormat(QImage::Format_RGB32);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "PNG"))
        return bytes;
    return png;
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
    const AINet::Response response = co_await AINet::post(request, std::move(body), cancel);
    const ReplyCheck check = co_await QtConcurrent::run(
        [response] { return checkReply(response.status, response.body); });
    if (cancel.isCancelled())
        throw APIError::cancelled();
    if (!check.object)
        throw APIError(AINet::redacted(check.error, request));
    co_return *check.object;
}

QCoro::Task<QByteArray> download(QString address, AICancel cancel)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        throw APIError(L(QStringLiteral("返回的图片地址不正确")));
    const AINet::Response response = co_await AINet::get(url, cancel);
    if (response.status < 200 || response.status >= 300)
        throw APIError(LF(QStringLiteral("下载返回的图片失败（HTTP %@）"),
                          {QString::number(response.status)}));
    co_return response.body;
}

QCoro::Task<QByteArray> imageFromData(QJsonObject reply, AICancel cancel)
{
    const ReplyImage image = co_await QtConcurrent::run([reply] { return imageInData(reply); });
    if (cancel.isCancelled())
        throw APIError::cancelled();
    if (image.bytes)
        co_return *image.bytes;
    if (image.address)
        co_return co_await download(*image.address, cancel);
    throw APIError(L(QStringLiteral("模型没有返回图片")));
}

} // namespace vistrel::AIClient
