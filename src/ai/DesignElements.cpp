/*
 * Asks the Gemini service where the elements of a picture are and turns its answer into a list of
 * boxes. designElements() drives the flow: it builds the request, encodes the body on the work
 * pool, sends both and hands the reply to readDesignReply(). The other functions keep no state of
 * their own and depend only on their arguments and the fixed API host. Reading is all or nothing,
 * so one malformed element makes the whole answer unusable.
 */
#include "ai/DesignElements.h"

#include "ai/AIClient.h"
#include "ai/AIFormats.h"
#include "ai/GeminiClient.h"
#include "core/AppLanguage.h"
#include "core/Localization.h"
#include "core/WorkPool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <limits>

namespace vistrel::AIClient {

namespace {

std::optional<DesignElement> readElement(const QJsonValue &value)
{
    // A value that is not an object converts to an empty one, so these lookups are harmless and
    // the check below rejects it.
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue kind = object.value(QLatin1String("kind"));
    const QJsonValue box = object.value(QLatin1String("box_2d"));
    if (!value.isObject() || !name.isString() || !kind.isString() || !box.isArray())
        return std::nullopt;
    DesignElement element{name.toString(), kind.toString(), {}};
    for (const QJsonValue &number : box.toArray()) {
        // Whole numbers only (1000 and 1000.0 alike); no Booleans, texts or fractions.
        const qint64 whole = number.toInteger(std::numeric_limits<qint64>::min());
        if (!number.isDouble() || whole != number.toInteger(std::numeric_limits<qint64>::max()) ||
            whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
            return std::nullopt;
        element.box_2d.append(int(whole));
    }
    return element;
}

} // namespace

QString designNameHint(AppLanguage language)
{
    switch (language) {
    case AppLanguage::en:
        return QStringLiteral("short English layer name");
    case AppLanguage::ja:
        return QStringLiteral("短い日本語のレイヤー名");
    // The system setting shares the Chinese hint. Without a default label, the compiler can warn
    // when a new language is added and not handled here.
    case AppLanguage::system:
    case AppLanguage::zh:
        break;
    }
    return QStringLiteral("简短中文图层名称");
}

QString designInstruction(const QString &nameHint)
{
    // The head ends inside an open JSON string and the tail begins by closing it, so the hint
    // becomes the sample value of "name", as in "name":"short English layer name".
    static const QString head = QStringLiteral(
        R"(Locate editable visual elements in this poster. Return only JSON: {"layers":[{"name":")");
    static const QString tail = QStringLiteral(
        R"(","kind":"text" or "object","box_2d":[ymin,xmin,ymax,xmax]}]}. Use integers 0–1000 from the top left. Return at most 8 tight boxes in front-to-back order. Separate each title or subtitle line, logo, and distinct decorations (including a shape behind a logo). Treat each text line and logo as a whole. Omit the base background, shadows, and tiny details. Do not redraw or export images.)");
    return head + nameHint + tail;
}

QString designAddress(const QString &base, const QString &model)
{
    QString trimmed = base;
    if (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return GeminiClient::address(trimmed, model);
}

QNetworkRequest designRequest(const Configuration &config)
{
    QNetworkRequest req = request(designAddress(config.base, config.model), config.key);
    req.setRawHeader("x-goog-api-key", config.key.toUtf8());
    // Only the public endpoint itself goes without the bearer token; another host of the
    // same domain or a relay keeps it. (A null value removes the header.)
    if (!req.url().host().isEmpty() && req.url().host() == GeminiClient::apiHost())
        req.setRawHeader("Authorization", QByteArray());
    req.setRawHeader("Content-Type", "application/json");
    return req;
}

QByteArray designBody(const QString &instruction, const QByteArray &png)
{
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing. It makes 4 characters of
    // every 3 bytes, so a 3 MB picture adds about 4 MB to the body.
    const QJsonObject inlineData{{QStringLiteral("mimeType"), QStringLiteral("image/png")},
                                 {QStringLiteral("data"), QString::fromLatin1(png.toBase64())}};
    const QJsonArray parts{QJsonObject{{QStringLiteral("text"), instruction}},
                           QJsonObject{{QStringLiteral("inlineData"), inlineData}}};
    const QJsonObject body{
        {QStringLiteral("contents"), QJsonArray{QJsonObject{{QStringLiteral("parts"), parts}}}},
        {QStringLiteral("generationConfig"),
         QJsonObject{{QStringLiteral("responseModalities"), QJsonArray{QStringLiteral("TEXT")}}}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QList<DesignElement>> readDesignReply(const QJsonObject &reply)
{
    QString text;
    const auto candidates = objectArray(reply.value(QLatin1String("candidates")));
    // Only the first candidate is read; joining several would put separate documents between the
    // outermost braces and break the parse.
    if (candidates && !candidates->isEmpty()) {
        const QJsonObject content = candidates->first().value(QLatin1String("content")).toObject();
        const auto parts = objectArray(content.value(QLatin1String("parts")));
        for (const QJsonObject &part : parts.value_or(QList<QJsonObject>())) {
            // A thinking model may show its reasoning first, braces and all.
            if (part.value(QLatin1String("thought")) == QJsonValue(true))
                continue;
            const QJsonValue piece = part.value(QLatin1String("text"));
            if (piece.isString())
                text += piece.toString();
        }
    }

    // The model may wrap the document in prose or a fenced block.
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8(), &error);
    const QJsonValue layers = document.object().value(QLatin1String("layers"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !layers.isArray())
        return std::nullopt;

    QList<DesignElement> elements;
    for (const QJsonValue &value : layers.toArray()) {
        const auto element = readElement(value);
        if (!element)
            return std::nullopt;
        elements.append(*element);
    }
    // The cut comes after the loop, so a malformed ninth element still rejects the reply although
    // it would have been dropped.
    return elements.mid(0, maxDesignElements);
}

QCoro::Task<QList<DesignElement>> designElements(QByteArray png, Configuration config,
                                                 AICancel cancel)
{
    // Being thrown inside a coroutine, this error reaches the caller when the task is awaited, not
    // at the call itself.
    if (config.provider != AIProvider::gemini)
        throw AIError(L(QStringLiteral("设计元素拆分目前需要在 AI 设置中选用 Gemini")));
    if (cancel.isCancelled())
        throw AIError::cancelled();

    const QNetworkRequest req = designRequest(config);
    const QString instruction = designInstruction(designNameHint(AppLanguages::current()));
    // Encoding a large picture would block the main thread, so it runs on the pool. The lambda
    // captures copies, which share their data with the originals, and so does not depend on the
    // coroutine's frame staying alive.
    const QFuture<QByteArray> made =
        QtConcurrent::run(workPool(), [instruction, png] { return designBody(instruction, png); });
    const QByteArray body = co_await made;
    QCoro::Task<QJsonObject> sent = send(req, body, cancel);
    const QJsonObject reply = co_await sent;
    const auto elements = readDesignReply(reply);
    if (!elements)
        throw AIError(L(QStringLiteral("Gemini 没有返回可用的元素位置，可改用按前景拆分")));
    co_return *elements;
}

} // namespace vistrel::AIClient
