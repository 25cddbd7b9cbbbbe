/*
 * Carries a list of image requests through encoding, sending and decoding, as two coroutines in a
 * row. start() launches encode(), which launches generate() once the PNG is ready, and both end in
 * finish(), which emits ended(). The AIRun may be destroyed while a coroutine waits, so each
 * coroutine keeps its data in its own parameters and locals and checks a QPointer after a wait
 * before it touches the object again.
 */
#include "aiwindow/AIRun.h"

#include "core/Coroutines.h"
#include "core/Localization.h"
#include "core/WorkPool.h"
#include "output/Output.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

namespace vistrel {

namespace {

QString number(qsizetype n)
{
    return QString::number(n);
}

} // namespace

std::optional<AIRunOutcome::Status> AIRunOutcome::status() const
{
    // A run whose image could not be encoded also ends here, without a status.
    if (!began || cancelled)
        return std::nullopt;
    if (!failure)
        return Status{LF(QStringLiteral("已生成 %@ 张"), {number(images.size())}), {}};
    // Two images of four and then an error: the line gives the counts, the detail the error
    // message.
    if (!images.isEmpty())
        return Status{LF(QStringLiteral("已生成 %@/%@ 张，后续生成失败"),
                         {number(images.size()), number(total)}),
                      failure->message()};
    return Status{failure->message(), failure->message()};
}

AIRun::AIRun(QObject *parent) : QObject(parent) {}

AIRun::~AIRun()
{
    cancel_.cancel();
}

AIRun::Encoder &AIRun::pngEncoder()
{
    // One encoder for all runs, returned by reference so that assigning to it replaces it.
    static Encoder encoder = &Output::png;
    return encoder;
}

QString AIRun::progressText(qsizetype index, qsizetype total)
{
    return total == 1
               ? L(QStringLiteral("AI 正在处理…"))
               : LF(QStringLiteral("正在生成第 %@ / %@ 张…"), {number(index + 1), number(total)});
}

bool AIRun::start(QImage image, QList<AIPresets::Request> requests, AIClient::Configuration config)
{
    if (running_)
        return false;
    running_ = true;
    // A fresh token for each run: one cancelled earlier would stop the new run at once.
    cancel_ = AICancel();
    launch(encode(std::move(image), std::move(requests), std::move(config), cancel_));
    return true;
}

void AIRun::cancel()
{
    cancel_.cancel();
}

void AIRun::finish(const AIRunOutcome &outcome)
{
    // Cleared before the signal, so a slot of ended() can call start() again.
    running_ = false;
    Q_EMIT ended(outcome);
}

QCoro::Task<void> AIRun::encode(QImage image, QList<AIPresets::Request> requests,
                                AIClient::Configuration config, AICancel cancel)
{
    QPointer<AIRun> self(this);
    // The image is encoded first, away from the main thread: one that cannot be encoded
    // ends the run before anything is sent.
    QFuture<std::optional<QByteArray>> encoding =
        QtConcurrent::run(workPool(), [encode = pngEncoder(), image] { return encode(image); });
    const std::optional<QByteArray> png = co_await encoding;
    if (!self)
        co_return;
    AIRunOutcome outcome;
    outcome.total = requests.size();
    // began() is not emitted on this path; a listener gets ended() alone.
    if (!png || cancel.isCancelled()) {
        outcome.cancelled = cancel.isCancelled();
        finish(outcome);
        co_return;
    }
    Q_EMIT began(requests.size());
    // A slot of began() may have deleted this object, and generate() is a member function.
    if (!self)
        co_return;
    launch(generate(std::move(requests), *png, image.size(), std::move(config), cancel));
}

QCoro::Task<void> AIRun::generate(QList<AIPresets::Request> requests, QByteArray png, QSize size,
                                  AIClient::Configuration config, AICancel cancel)
{
    QPointer<AIRun> self(this);
    AIRunOutcome outcome;
    outcome.began = true;
    outcome.total = requests.size();
    // A cancelled run ends without a word.
    bool &quiet = outcome.cancelled;
    std::optional<AIError> &failure = outcome.failure;
    const qsizetype total = requests.size();
    // With an empty list the loop is skipped, and the run ends as begun, with no images and no
    // failure.
    for (qsizetype i = 0; !quiet && i < total; ++i) {
        if (!self || cancel.isCancelled()) {
            quiet = true;
            break;
        }
        Q_EMIT self->requestStarted(i, total);
        QByteArray bytes;
        try {
            QCoro::Task<QByteArray> sending = AIClient::edit(png, requests[i].prompt, size.width(),
                                                             size.height(), config, cancel);
            bytes = co_await sending;
        } catch (const AIError &error) {
            // An error that arrives after a cancel counts as the cancel, so the user sees no
            // failure they caused themselves.
            if (error.isCancelled() || cancel.isCancelled())
                quiet = true;
            else
                failure = error;
        } catch (const std::exception &error) {
            if (cancel.isCancelled())
                quiet = true;
            else
                failure = AIError(QString::fromUtf8(error.what()));
        }
        // Images already made stay in the outcome; after a failure they can still be shown.
        if (quiet || failure)
            break;
        if (!self || cancel.isCancelled()) {
            quiet = true;
            break;
        }
        // Decoding can take a while for a large image, so it runs on the pool and the main thread
        // stays free.
        QFuture<QImage> decoding =
            QtConcurrent::run(workPool(), [bytes] { return QImage::fromData(bytes); });
        const QImage image = co_await decoding;
        if (!self || cancel.isCancelled()) {
            quiet = true;
            break;
        }
        if (image.isNull()) {
            failure = AIError(L(QStringLiteral("返回的图片无法读取")));
            break;
        }
        // Appended in pairs, so made[n] is the request that images[n] answers.
        outcome.made.append(requests[i]);
        outcome.images.append(image);
    }
    if (!self)
        co_return;
    self->finish(outcome);
}

} // namespace vistrel
