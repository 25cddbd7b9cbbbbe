#pragma once

#include "ai/AICancel.h"
#include "ai/AIClient.h"
#include "ai/AIError.h"
#include "ai/AIPresets.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vistrel {

// How a run ended: the images made (with the requests they answer, in order), the failure
// that stopped it, or cancelled.
struct AIRunOutcome {
    // False when the run ended before its first request: its image could not be encoded,
    // or it was cancelled while encoding. Nothing was sent.
    bool began = false;
    bool cancelled = false;
    qsizetype total = 0;
    QList<AIPresets::Request> made;
    QList<QImage> images;
    std::optional<AIError> failure;

    // The window's status line after the run and the whole message behind it (the hover
    // text); none for a run that was cancelled or never began.
    struct Status {
        QString text;
        QString detail;
    };
    std::optional<Status> status() const;
    // Whether the images made are to be shown: some were made and the run was not
    // cancelled.
    bool showsResults() const { return began && !cancelled && !images.isEmpty(); }
};

// One run of the AI window without its widgets: the image encoded away from the main
// thread, then the requests one after another, each reply decoded before the next request
// goes out; the first failure stops the run. Cancelling drops the reply under way and
// sends nothing more. One run at a time. Main thread.
class AIRun : public QObject {
    Q_OBJECT
public:
    using Encoder = std::function<std::optional<QByteArray>(const QImage &)>;

    explicit AIRun(QObject *parent = nullptr);
    ~AIRun() override;

    // Starts a run of the requests on the image; false (and nothing starts) while one is
    // under way.
    bool start(QImage image, QList<AIPresets::Request> requests, AIClient::Configuration config);
    void cancel();
    bool isRunning() const { return running_; }

    // The busy text while request `index` (from 0) of `total` is under way.
    static QString progressText(qsizetype index, qsizetype total);

    // The PNG encoding of the image a run sends (run on the thread pool); a test may put
    // one in its place that fails.
    static Encoder &pngEncoder();

Q_SIGNALS:
    // The image is encoded and the first request is about to go out.
    void began(qsizetype total);
    // Request `index` (from 0) of `total` is going out.
    void requestStarted(qsizetype index, qsizetype total);
    // The run is over; isRunning() is already false.
    void ended(const vistrel::AIRunOutcome &outcome);

private:
    QCoro::Task<void> encode(QImage image, QList<AIPresets::Request> requests,
                             AIClient::Configuration config, AICancel cancel);
    QCoro::Task<void> generate(QList<AIPresets::Request> requests, QByteArray png, QSize size,
                               AIClient::Configuration config, AICancel cancel);
    void finish(const AIRunOutcome &outcome);

    bool running_ = false;
    AICancel cancel_;
};

} // namespace vistrel
