/*
 * Keeps the latest typed key in pending_ until the single-shot timer fires or flush() is called.
 * schedule() replaces that key and restarts the timer. flush() empties pending_ and passes the key
 * to the store, whose callback reports the outcome through a toast and written().
 */
#include "settings/AIKeyWriter.h"

#include "core/AIKeyStore.h"
#include "core/Localization.h"
#include "output/Toast.h"

#include <QPointer>

namespace vistrel {

AIKeyWriter::AIKeyWriter(QObject *parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(pauseMs);
    connect(&timer_, &QTimer::timeout, this, &AIKeyWriter::flush);
}

void AIKeyWriter::schedule(AIProvider provider, const QString &key)
{
    // pending_ has room for one key, so without this flush the other provider's edit would be
    // lost.
    if (pending_ && pending_->provider != provider)
        flush();
    pending_ = Pending{provider, key};
    timer_.start();
}

void AIKeyWriter::flush()
{
    timer_.stop();
    if (!pending_)
        return;
    const Pending write = *std::exchange(pending_, std::nullopt);
    // The callback may outlive the writer: the toast still appears then, and only the signal is
    // skipped.
    QPointer<AIKeyWriter> self(this);
    // Once per spell of failures: the settings' AI page says it for as long as it lasts.
    const bool failingBefore = AIKeyStore::shared().storeFailing();
    AIKeyStore::shared().setKey(write.provider, write.key,
                                [self, failingBefore](const QString &error) {
                                    if (!error.isEmpty() && !failingBefore)
                                        Toast::show(LF(QStringLiteral("设置失败：%@"), {error}));
                                    if (self)
                                        Q_EMIT self->written(error);
                                });
}

} // namespace vistrel
