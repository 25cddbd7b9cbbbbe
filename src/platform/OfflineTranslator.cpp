#include "platform/OfflineTranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <opencc/SimpleConverter.hpp>

#include <map>
#include <mutex>

namespace vistrel {

namespace {

const QString kApertium = QStringLiteral("Apertium");
const QString kOpenCC = QStringLiteral("OpenCC");

// "en-US" → "en"; the two Chinese scripts stay apart ("zh-Hans", "zh-Hant").
QString normalized(const QString &code)
{
    const QString lower = code.toLower();
    if (lower.startsWith(QLatin1String("zh"))) {
        const bool traditional = lower.contains(QLatin1String("hant")) ||
                                 lower.endsWith(QLatin1String("-tw")) ||
                                 lower.endsWith(QLatin1String("-hk"));
        return traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
    }
    return lower.section(QLatin1Char('-'), 0, 0);
}

struct ProcessRun {
    QString output;
    TranslationError error;
};

// One Apertium run over the text; blocks until it ends or its time runs out.
ProcessRun runApertium(const QString &program, const QString &mode, const QString &text,
                       std::chrono::milliseconds limit)
{
    ProcessRun run;
    QProcess process;
    process.setProgram(program);
    // -u: unknown words unmarked; -f txt: plain text, line breaks kept.
    process.setArguments({QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("txt"), mode});
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(limit.count()))) {
        run.error = {TranslationFailure::engineMissing, kApertium, process.errorString()};
        return run;
    }
    process.write(text.toUtf8());
    process.write("\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(int(limit.count()))) {
        process.kill();
        process.waitForFinished(1000);
        run.error = {TranslationFailure::timedOut, kApertium,
                     QStringLiteral("apertium %1 ran longer than %2 s")
                         .arg(mode)
                         .arg(double(limit.count()) / 1000)};
        return run;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString detail = QString::fromUtf8(process.readAllStandardError()).trimmed();
        detail = detail.section(QLatin1Char('\n'), 0, 0);
        if (detail.isEmpty())
            detail =
                QStringLiteral("apertium %1 ended with code %2").arg(mode).arg(process.exitCode());
        run.error = {TranslationFailure::engineFailed, kApertium, detail};
        return run;
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    if (run.output.endsWith(QLatin1Char('\n')))
        run.output.chop(1);
    return run;
}

} // namespace

struct OfflineTranslator::Engines {
    std::mutex lock;
    std::map<QString, std::shared_ptr<opencc::SimpleConverter>> converters;
};

OfflineTranslator::OfflineTranslator() : OfflineTranslator(Options{}) {}

OfflineTranslator::OfflineTranslator(Options options)
    : options_(std::move(options)), engines_(std::make_unique<Engines>())
{
}

OfflineTranslator::~OfflineTranslator() = default;

QString OfflineTranslator::apertiumMode(const QString &source, const QString &target)
{
    static const std::map<std::pair<QString, QString>, QString> modes{
        {{QStringLiteral("en"), QStringLiteral("es")}, QStringLiteral("eng-spa")},
        {{QStringLiteral("es"), QStringLiteral("en")}, QStringLiteral("spa-eng")},
        {{QStringLiteral("fr"), QStringLiteral("es")}, QStringLiteral("fr-es")},
        {{QStringLiteral("es"), QStringLiteral("fr")}, QStringLiteral("es-fr")},
    };
    const auto found = modes.find({normalized(source), normalized(target)});
    return found == modes.end() ? QString() : found->second;
}

QString OfflineTranslator::openccConfig(const QString &source, const QString &target)
{
    const QString from = normalized(source);
    const QString to = normalized(target);
    if (from == QLatin1String("zh-Hans") && to == QLatin1String("zh-Hant"))
        return QStringLiteral("s2t.json");
    if (from == QLatin1String("zh-Hant") && to == QLatin1String("zh-Hans"))
        return QStringLiteral("t2s.json");
    return {};
}

bool OfflineTranslator::canTranslate(const QString &source, const QString &target) const
{
    return !apertiumMode(source, target).isEmpty() || !openccConfig(source, target).isEmpty();
}

TranslationError OfflineTranslator::prepare(const QString &source, const QString &target)
{
    if (!apertiumMode(source, target).isEmpty()) {
        const QString program = options_.apertium.isEmpty()
                                    ? QStandardPaths::findExecutable(QStringLiteral("apertium"))
                                    : options_.apertium;
        if (program.isEmpty() || !QFileInfo(program).isExecutable())
            return {TranslationFailure::engineMissing, kApertium,
                    QStringLiteral("the apertium command is not installed")};
        return {};
    }
    const QString config = openccConfig(source, target);
    if (config.isEmpty())
        return {TranslationFailure::unavailablePair,
                {},
                QStringLiteral("no offline engine for %1 → %2").arg(source, target)};
    std::lock_guard guard(engines_->lock);
    if (engines_->converters.count(config))
        return {};
    const QString path =
        options_.openccData.isEmpty() ? config : QDir(options_.openccData).filePath(config);
    try {
        engines_->converters[config] =
            std::make_shared<opencc::SimpleConverter>(path.toStdString());
    } catch (const std::exception &e) {
        return {TranslationFailure::engineMissing, kOpenCC, QString::fromUtf8(e.what())};
    }
    return {};
}

TranslationBatch OfflineTranslator::translate(const QList<TranslationRequest> &requests,
                                              const QString &source, const QString &target)
{
    TranslationBatch batch;
    if (TranslationError error = prepare(source, target); !error.ok()) {
        batch.error = error;
        return batch;
    }
    if (const QString config = openccConfig(source, target); !config.isEmpty()) {
        std::shared_ptr<opencc::SimpleConverter> converter;
        {
            std::lock_guard guard(engines_->lock);
            converter = engines_->converters[config];
        }
        try {
            for (const TranslationRequest &request : requests) {
                const std::string converted = converter->Convert(request.sourceText.toStdString());
                batch.responses.append(
                    {QString::fromStdString(converted), request.clientIdentifier});
            }
        } catch (const std::exception &e) {
            batch.responses.clear();
            batch.error = {TranslationFailure::engineFailed, kOpenCC, QString::fromUtf8(e.what())};
        }
        return batch;
    }

    const QString mode = apertiumMode(source, target);
    const QString program = options_.apertium.isEmpty()
                                ? QStandardPaths::findExecutable(QStringLiteral("apertium"))
                                : options_.apertium;
    // One run for the whole batch, one request a line (line breaks inside a request
    // become spaces). Apertium keeps the line structure of plain text; if the number of
    // lines still differs, each request gets a run of its own.
    QStringList lines;
    for (const TranslationRequest &request : requests) {
        QString line = request.sourceText;
        line.replace(QLatin1Char('\r'), QLatin1Char(' '));
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines.append(line);
    }
    ProcessRun run = runApertium(program, mode, lines.join(QLatin1Char('\n')), options_.timeLimit);
    if (!run.error.ok()) {
        batch.error = run.error;
        return batch;
    }
    QStringList translated = run.output.split(QLatin1Char('\n'));
    if (translated.size() != lines.size()) {
        translated.clear();
        for (const QString &line : lines) {
            ProcessRun single = runApertium(program, mode, line, options_.timeLimit);
            if (!single.error.ok()) {
                batch.error = single.error;
                return batch;
            }
            translated.append(single.output.simplified());
        }
    }
    for (qsizetype i = 0; i < requests.size(); ++i)
        batch.responses.append({translated[i], requests[i].clientIdentifier});
    return batch;
}

} // namespace vistrel
