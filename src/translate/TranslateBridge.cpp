#include "translate/TranslateBridge.h"

#include "core/Background.h"

#include <QTimer>

namespace vistrel {

namespace {

bool isBlank(const QString &line)
{
    for (QChar c : line) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    }
    return true;
}

} // namespace

TranslateBridge::TranslateBridge(std::shared_ptr<TranslationService> service, QObject *parent)
    : QObject(parent), service_(std::move(service))
{
}

TranslateBridge::~TranslateBridge() = default;

QList<TranslationRequest> TranslateBridge::requests(const QStringList &lines)
{
    QList<TranslationRequest> list;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isBlank(lines[i]))
            list.append({lines[i], QString::number(i)});
    }
    return list;
}

QString TranslateBridge::assemble(const QStringList &lines,
                                  const QList<TranslationResponse> &responses)
{
    QStringList entries;
    entries.reserve(lines.size());
    for (const QString &line : lines)
        entries.append(isBlank(line) ? line : QString());
    for (const TranslationResponse &response : responses) {
        if (!response.clientIdentifier)
            continue;
        bool isNumber = false;
        const qlonglong index = response.clientIdentifier->toLongLong(&isNumber);
        if (isNumber && index >= 0 && index < entries.size())
            entries[index] = response.targetText;
    }
    return entries.join(QLatin1Char('\n'));
}

void TranslateBridge::start(const QStringList &lines, const QString &source, const QString &target)
{
    // The lines first: the run that the change below starts reads them.
    lines_ = lines;
    if (config_ && config_->source == source && config_->target == target)
        ++config_->version;
    else
        config_ = Configuration{source, target, 0};
    configurationChanged();
}

void TranslateBridge::configurationChanged()
{
    const int run = ++runs_;
    pending_.append(run);
    const QStringList lines = lines_;
    const Configuration pair = *config_;
    std::shared_ptr<TranslationService> service = service_;

    struct Outcome {
        std::optional<QString> text;
        std::optional<TranslationError> error;
    };
    auto translate = [service, lines, pair]() -> Outcome {
        if (!service)
            return {std::nullopt, TranslationError{TranslationFailure::unavailablePair, {}, {}}};
        if (TranslationError prepared = service->prepare(pair.source, pair.target); !prepared.ok())
            return {std::nullopt, prepared};
        const TranslationBatch batch =
            service->translate(requests(lines), pair.source, pair.target);
        if (!batch.ok())
            return {std::nullopt, batch.error};
        return {assemble(lines, batch.responses), std::nullopt};
    };
    runThen(this, std::move(translate),
            [this, run](const Outcome &outcome) { deliver(run, outcome.text, outcome.error); });

    // An engine that hangs ends the run as a failure; its answer, should it still come,
    // is dropped.
    QTimer::singleShot(timeLimit_, this, [this, run] {
        deliver(run, std::nullopt,
                TranslationError{TranslationFailure::timedOut, {}, QStringLiteral("time limit")});
    });
}

void TranslateBridge::deliver(int run, const std::optional<QString> &text,
                              const std::optional<TranslationError> &error)
{
    if (!pending_.removeOne(run))
        return;
    ++settled_;
    // Only the latest run speaks: an older one that ends later (it was slower, or the
    // source changed under it) would overwrite a newer result.
    if (run != runs_)
        return;
    if (onResult_)
        onResult_(text, error);
}

} // namespace vistrel
