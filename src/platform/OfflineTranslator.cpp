#include "platform/OfflineTranslator.h"
#include "platform/LanguageTag.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <opencc/SimpleConverter.hpp>

#include <QLocale>

#include <chrono>
#include <map>
#include <mutex>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vistrel {

namespace {

const QString kApertium = QStringLiteral("Apertium");
const QString kOpenCC = QStringLiteral("OpenCC");

struct ProcessRun {
    QString output;
    TranslationError error;
    // The output went past the limit: `output` is its beginning, and the engine was stopped.
    bool cut = false;
};

using Clock = std::chrono::steady_clock;

// UTF-8 text that may end anywhere, without a character cut in two at the end.
QString decodedBeginning(const QByteArray &utf8)
{
    qsizetype end = utf8.size();
    qsizetype lead = end;
    while (lead > 0 && (uchar(utf8[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        const uchar first = uchar(utf8[lead - 1]);
        const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (end - (lead - 1) < length)
            end = lead - 1;
    }
    return QString::fromUtf8(utf8.left(end));
}

// One Apertium run over the text; blocks until it ends or the deadline passes. At most
// outputLimit bytes of its output are read: an engine that prints more is stopped there, and
// the run is marked cut. The `apertium` command is a shell pipeline of several programs: it
// runs in a process group of its own, and the whole group is ended when it is stopped
// (ending the script alone leaves the rest of its pipeline running).
ProcessRun runApertium(const QString &program, const QString &mode, const QString &text,
                       Clock::time_point deadline, std::chrono::milliseconds limit,
                       qsizetype outputLimit)
{
    ProcessRun run;
    const auto timedOut = [&] {
        run.error = {TranslationFailure::timedOut, kApertium,
                     QStringLiteral("apertium %1 ran longer than %2 s")
                         .arg(mode)
                         .arg(double(limit.count()) / 1000)};
        return run;
    };
    const auto left = [&] {
        return int(std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
    };
    if (left() <= 0)
        return timedOut();
    QProcess process;
    process.setProgram(program);
    // -u: unknown words unmarked; -f txt: plain text.
    process.setArguments({QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("txt"), mode});
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(left())) {
        run.error = {TranslationFailure::engineMissing, kApertium, process.errorString()};
        return run;
    }
    const qint64 group = process.processId();
    const auto stop = [&] {
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL);
        process.kill();
        process.waitForFinished(1000);
    };
    process.write(text.toUtf8());
    process.write("\n");
    process.closeWriteChannel();

    // The output is read as it comes, so that no more than the limit is ever held.
    QByteArray output;
    const auto take = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        const qsizetype room = outputLimit - output.size();
        if (chunk.size() > room) {
            output.append(chunk.left(std::max<qsizetype>(0, room)));
            run.cut = true;
        } else {
            output.append(chunk);
        }
    };
    while (!run.cut && process.state() != QProcess::NotRunning) {
        if (left() <= 0) {
            stop();
            return timedOut();
        }
        process.waitForReadyRead(std::max(1, left()));
        take();
    }
    if (run.cut) {
        stop();
        run.output = decodedBeginning(output);
        return run;
    }
    take();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString detail = QString::fromUtf8(process.readAllStandardError()).trimmed();
        detail = detail.section(QLatin1Char('\n'), 0, 0);
        if (detail.isEmpty())
            detail =
                QStringLiteral("apertium %1 ended with code %2").arg(mode).arg(process.exitCode());
        run.error = {TranslationFailure::engineFailed, kApertium, detail};
        return run;
    }
    run.output = QString::fromUtf8(output);
    return run;
}

// The paragraphs of Apertium's output: runs of lines between blank lines, each made one line.
QStringList paragraphs(const QString &output)
{
    QStringList found;
    QStringList current;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            if (!current.isEmpty())
                found.append(current.join(QLatin1Char(' ')).simplified());
            current.clear();
        } else {
            current.append(line);
        }
    }
    if (!current.isEmpty())
        found.append(current.join(QLatin1Char(' ')).simplified());
    return found;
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
    const auto found = modes.find({normalizedLanguage(source), normalizedLanguage(target)});
    return found == modes.end() ? QString() : found->second;
}

QString OfflineTranslator::openccConfig(const QString &source, const QString &target, bool hongKong)
{
    // Traditional Chinese as it is written in Taiwan, or in Hong Kong for a user there: the
    // phrase tables too, not the characters alone, for readers in Taiwan write 軟體, 滑鼠,
    // 記憶體 and 資訊 where a character-by-character conversion gives 軟件, 鼠標, 內存, 信息.
    // Chinese whose script is not known ("zh") is converted to the target's script: the
    // tables leave alone what is written in it already.
    const QString to = normalizedLanguage(target);
    const bool eitherScript = source.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0;
    const QString from = eitherScript ? (to == QLatin1String("zh-Hant") ? QStringLiteral("zh-Hans")
                                                                        : QStringLiteral("zh-Hant"))
                                      : normalizedLanguage(source);
    if (from == QLatin1String("zh-Hans") && to == QLatin1String("zh-Hant"))
        return hongKong ? QStringLiteral("s2hk.json") : QStringLiteral("s2twp.json");
    if (from == QLatin1String("zh-Hant") && to == QLatin1String("zh-Hans"))
        return hongKong ? QStringLiteral("hk2s.json") : QStringLiteral("tw2sp.json");
    return {};
}

bool OfflineTranslator::inHongKong()
{
    return QLocale::system().name() == QLatin1String("zh_HK");
}

bool OfflineTranslator::canTranslate(const QString &source, const QString &target) const
{
    return !apertiumMode(source, target).isEmpty() ||
           !openccConfig(source, target, options_.hongKong).isEmpty();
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
    const QString config = openccConfig(source, target, options_.hongKong);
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
    if (const QString config = openccConfig(source, target, options_.hongKong); !config.isEmpty()) {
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
    // Apertium's plain-text format takes a single line break for a blank: lines joined by
    // line breaks are one text to it, and words move between them. A blank line between
    // requests keeps them apart: one run for the whole batch, one paragraph a request (line
    // breaks inside a request become spaces). When the paragraphs that come back are not
    // one per request, each request gets a run of its own; the time limit covers all runs.
    const auto deadline = Clock::now() + options_.timeLimit;
    QStringList texts;
    for (const TranslationRequest &request : requests)
        texts.append(request.sourceText.simplified());
    ProcessRun run = runApertium(program, mode, texts.join(QLatin1String("\n\n")), deadline,
                                 options_.timeLimit, options_.outputLimit);
    if (!run.error.ok()) {
        batch.error = run.error;
        return batch;
    }
    QStringList translated = paragraphs(run.output);
    if (run.cut) {
        // What came before the cut, in order; the requests it did not reach stay without.
        for (qsizetype i = 0; i < requests.size() && i < translated.size(); ++i)
            batch.responses.append({translated[i], requests[i].clientIdentifier});
        batch.cut = true;
        return batch;
    }
    if (translated.size() != texts.size()) {
        translated.clear();
        qsizetype read = 0;
        for (const QString &text : texts) {
            ProcessRun single = runApertium(program, mode, text, deadline, options_.timeLimit,
                                            options_.outputLimit - read);
            if (!single.error.ok()) {
                batch.error = single.error;
                return batch;
            }
            const QStringList answer = paragraphs(single.output);
            if (single.cut) {
                translated.append(answer.join(QLatin1Char(' ')));
                batch.cut = true;
                break;
            }
            if (answer.size() != 1) {
                batch.error = {TranslationFailure::engineFailed, kApertium,
                               QStringLiteral("apertium %1 gave %2 answers for one request")
                                   .arg(mode)
                                   .arg(answer.size())};
                return batch;
            }
            read += single.output.toUtf8().size();
            translated.append(answer.first());
        }
    }
    for (qsizetype i = 0; i < translated.size(); ++i)
        batch.responses.append({translated[i], requests[i].clientIdentifier});
    return batch;
}

} // namespace vistrel
