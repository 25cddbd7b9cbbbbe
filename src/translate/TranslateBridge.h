#pragma once

#include "platform/TranslationService.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vistrel {

// Carries a translation from a translation window to a translation service and the
// outcome back. A configuration names the language pair; each start() sets a new one
// (another pair) or invalidates the one there is (the same pair), and every set or
// invalidated configuration runs the translation once: the lines of the latest start()
// go to the service as one batch of requests, one request per line or per sentence that
// runs over several lines (blank lines are not sent), and the responses are put back in
// place by identifier: a line's translation on its line, a sentence's as one paragraph,
// blank lines where they were. The service works on a worker thread; the result comes
// back on the main thread, for the latest run only (an older run that ends later is
// dropped), and never longer than kLongestResult. A run that takes longer than the time
// limit ends as a failure and its late answer is dropped.
class TranslateBridge : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString source;
        QString target;
        // Counts the invalidations of this pair; a change means "run again".
        int version = 0;
    };

    // The outcome: a text, or an error (nothing at all counts as an unknown failure); `cut`
    // says that the text is only the beginning of a translation too long to show.
    using ResultHandler =
        std::function<void(const std::optional<QString> &text,
                           const std::optional<TranslationError> &error, bool cut)>;

    // The longest translation handed on, in UTF-16 units (a quarter of a megabyte of text,
    // far more than a screen holds): the window lays out about a thousand a millisecond, and
    // an engine gone wrong can print tens of megabytes, which held it up for half a minute.
    static constexpr qsizetype kLongestResult = 1 << 18;

    explicit TranslateBridge(std::shared_ptr<TranslationService> service,
                             QObject *parent = nullptr);
    ~TranslateBridge() override;

    void start(const QStringList &lines, const QString &source, const QString &target);

    const std::optional<Configuration> &config() const { return config_; }
    const QStringList &lines() const { return lines_; }
    void setOnResult(ResultHandler handler) { onResult_ = std::move(handler); }
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
    // How many runs the configuration changes have asked for so far.
    int runs() const { return runs_; }
    // How many runs have ended (delivered, dropped as outdated or timed out).
    int settled() const { return settled_; }

    // The lines of one request: the first and the last (by index).
    struct Span {
        qsizetype first = 0;
        qsizetype last = 0;
    };
    // The lines grouped as they are read: a line that leaves its sentence open runs on into
    // the next line when that one continues it (continuesSentence()); every other line
    // stands alone. Blank lines (spaces and tabs only) belong to no group.
    static QList<Span> sentences(const QStringList &lines);
    // The requests for lines: one per group, identified by the index of its first line; a
    // line alone goes untrimmed, the lines of one sentence go joined into one text.
    static QList<TranslationRequest> requests(const QStringList &lines);
    // The translated text: each group's translation as one line (its paragraph), blank
    // lines as they were, groups without a response empty.
    static QString assemble(const QStringList &lines, const QList<TranslationResponse> &responses);

private:
    void configurationChanged();
    void deliver(int run, const std::optional<QString> &text,
                 const std::optional<TranslationError> &error, bool cut);

    std::shared_ptr<TranslationService> service_;
    std::optional<Configuration> config_;
    QStringList lines_;
    ResultHandler onResult_;
    std::chrono::milliseconds timeLimit_{30'000};
    int runs_ = 0;
    int settled_ = 0;
    // Runs whose outcome has not been delivered yet (by their number).
    QList<int> pending_;
};

} // namespace vistrel
