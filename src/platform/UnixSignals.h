#pragma once

#include <QObject>

class QSocketNotifier;

namespace vistrel {

// Turns SIGTERM, SIGINT and SIGHUP into a queued call on the main thread, so the program can quit
// through the event loop instead of being torn down inside a signal handler.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject *parent = nullptr);
    ~UnixSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace vistrel
