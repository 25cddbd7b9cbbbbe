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
#include <ostream>
#include <optional>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vistrel::test {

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
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

inline QSize imageSize(const QByteArray &bytes)
{
    return QImage::fromData(bytes).size();
}

template <typename T> struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::optional<GeminiClient::APIError> error;

    QString message() const { return error ? error->message() : QString(); }
};

// Runs an asynchronous operation on the event loop until it ends (or the time-out passes,
// leaving finished false).
template <typename T> Outcome<T> await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto outcome = std::make_shared<Outcome<T>>();
    // The continuation refers to the task by address: both stay where they are until the
    // operation ends, and are left alive if it never does.
    auto *held = new QCoro::Task<T>(std::move(task));
    auto *continuation = new QCoro::Task<void>(held->then(
        [outcome](T value) {
            outcome->value = std::move(value);
            outcome->finished = true;
        },
        [outcome](const std::exception &e) {
            if (const auto *api = dynamic_cast<const GeminiClient::APIError *>(&e))
                outcome->error = *api;
            else
                outcome->error = GeminiClient::APIError(QString::fromUtf8(e.what()));
            outcome->finished = true;
        }));
    if (waitUntil([&] { return outcome->finished; }, timeoutMs)) {
        delete continuation;
        delete held;
    }
    return *outcome;
}

} // namespace vistrel::test
