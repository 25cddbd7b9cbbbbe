#pragma once

#include "ai/AIError.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vistrel::test {

inline QByteArray encode(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A PNG of the given size: a gradient, so a shrunk copy differs from the original.
inline QByteArray makePng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return encode(image);
}

inline QSize imageSize(const QByteArray &bytes)
{
    return QImage::fromData(bytes).size();
}

template <typename T> struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::optional<AIError> error;

    QString message() const { return error ? error->message() : QString(); }
};

// Watches an asynchronous operation started by the test; the event loop runs it while
// the test waits.
template <typename T> class Running {
public:
    explicit Running(QCoro::Task<T> task)
        : outcome_(std::make_shared<Outcome<T>>()), task_(new QCoro::Task<T>(std::move(task)))
    {
        // The continuation refers to the task by address: both stay where they are.
        auto outcome = outcome_;
        watch_ = new QCoro::Task<void>(task_->then(
            [outcome](T value) {
                outcome->value = std::move(value);
                outcome->finished = true;
            },
            [outcome](const std::exception &e) {
                if (const auto *api = dynamic_cast<const AIError *>(&e))
                    outcome->error = *api;
                else
                    outcome->error = AIError(QString::fromUtf8(e.what()));
                outcome->finished = true;
            }));
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    // An operation that never ended keeps its frames: they may still be resumed.
    ~Running()
    {
        if (outcome_->finished) {
            delete watch_;
            delete task_;
        }
    }

    bool finished() const { return outcome_->finished; }
    const Outcome<T> &outcome() const { return *outcome_; }
    bool wait(int timeoutMs = 20000)
    {
        return waitUntil([this] { return outcome_->finished; }, timeoutMs);
    }

private:
    std::shared_ptr<Outcome<T>> outcome_;
    QCoro::Task<T> *task_;
    QCoro::Task<void> *watch_;
};

// Runs an asynchronous operation until it ends (or the time-out passes, leaving finished
// false).
template <typename T> Outcome<T> await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    Running<T> running(std::move(task));
    running.wait(timeoutMs);
    return running.outcome();
}

} // namespace vistrel::test
