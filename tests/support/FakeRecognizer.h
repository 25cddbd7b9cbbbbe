#pragma once

#include "platform/TextRecognizer.h"

#include <condition_variable>
#include <mutex>

namespace vistrel::test {

// A recognizer that gives a fixed outcome, optionally only once it is released, so a test
// can close a window while its recognition still runs.
class FakeRecognizer : public TextRecognizer {
public:
    explicit FakeRecognizer(Recognition outcome, bool held = false)
        : outcome_(std::move(outcome)), held_(held)
    {
    }

    Recognition recognize(const QImage &, const QStringList &) override
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_; });
        return outcome_;
    }

    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

    static Recognition lines(const QStringList &texts)
    {
        Recognition recognition;
        for (const QString &text : texts)
            recognition.lines.append({text, {}, 1});
        return recognition;
    }

private:
    Recognition outcome_;
    bool held_;
    std::mutex mutex_;
    std::condition_variable released_;
};

} // namespace vistrel::test
