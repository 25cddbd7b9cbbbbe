#include "translate/TranslateBridge.h"

#include "core/Background.h"
#include "ocr/TextLines.h"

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

// The first `length` UTF-16 units of a text, one less when a character would be cut in two.
QString shownBeginning(const QString &text, qsizetype length)
{
    if (length > 0 && length < text.size() && text[length - 1].isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace

TranslateBridge::TranslateBridge(std::shared_ptr<TranslationService> service, QObject *parent)
    : QObject(parent), service_(std::move(service))
{
}

TranslateBridge::~TranslateBridge() = default;

QList<TranslateBridge::Span> TranslateBridge::sentences(const QStringList &lines)
{
    QList<Span> spans;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isBlank(lines[i]))
            continue;
        Span span{i, i};
        while (span.last + 1 < lines.size() &&
               continuesSentence(lines[span.last], lines[span.last + 1]))
            ++span.last;
        spans.append(span);
        i = span.last;
    }
    return spans;
}

QList<TranslationRequest> TranslateBridge::requests(const QStringList &lines)
{
    QList<TranslationRequest> list;
    for (const Span &span : sentences(lines)) {
        // A line alone goes as it is; the lines of one sentence as one text, joined as a
        // reader reads them.
        QString text = lines[span.first];
        if (span.last > span.first) {
            text = trimmedSpacesAndTabs(text);
            for (qsizetype i = span.first + 1; i <= span.last; ++i)
                text = joinedAcrossBreak(text, trimmedSpacesAndTabs(lines[i]));
        }
        list.append({text, QString::number(span.first)});
    }
    return list;
}

QString TranslateBridge::assemble(const QStringList &lines,
                                  const QList<TranslationResponse> &responses)
{
    // One entry per line to begin with; the lines that a sentence's first line takes along
    // are dropped at the end, so its translation stands as one paragraph.
    QStringList entries;
    entries.reserve(lines.size());
    for (const QString &line : lines)
        entries.append(isBlank(line) ? line : QString());
    QList<bool> continued(lines.size(), false);
    for (const Span &span : sentences(lines)) {
        for (qsizetype i = span.first + 1; i <= span.last; ++i)
            continued[i] = true;
    }
    for (const TranslationResponse &response : responses) {
        if (!response.clientIdentifier)
            continue;
        bool isNumber = false;
        const qlonglong index = response.clientIdentifier->toLongLong(&isNumber);
        if (isNumber && index >= 0 && index < entries.size() && !continued[index])
            entries[index] = response.targetText;
    }
    QStringList shown;
    shown.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!continued[i])
            shown.append(entries[i]);
    }
    return shown.join(QLatin1Char('\n'));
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
        bool cut = false;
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
        QString text = assemble(lines, batch.responses);
        const bool tooLong = text.size() > kLongestResult;
        if (tooLong)
            text = shownBeginning(text, kLongestResult);
        return {std::move(text), std::nullopt, batch.cut || tooLong};
    };
    runThen(this, std::move(translate), [this, run](const Outcome &outcome) {
        deliver(run, outcome.text, outcome.error, outcome.cut);
    });

    // An engine that hangs ends the run as a failure; its answer, should it still come,
    // is dropped.
    QTimer::singleShot(timeLimit_, this, [this, run] {
        deliver(run, std::nullopt,
                TranslationError{TranslationFailure::timedOut, {}, QStringLiteral("time limit")},
                false);
    });
}

void TranslateBridge::deliver(int run, const std::optional<QString> &text,
                              const std::optional<TranslationError> &error, bool cut)
{
    if (!pending_.removeOne(run))
        return;
    ++settled_;
    // Only the latest run speaks: an older one that ends later (it was slower, or the
    // source changed under it) would overwrite a newer result.
    if (run != runs_)
        return;
    if (onResult_)
        onResult_(text, error, cut);
}

} // namespace vistrel
