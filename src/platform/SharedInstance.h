#pragma once

#include <memory>
#include <mutex>

namespace vistrel {

// The one instance of a service that the program installs at start-up (tests install a
// fake): read and replaced from any thread.
template <typename T> class SharedInstance {
public:
    std::shared_ptr<T> get() const
    {
        std::lock_guard guard(lock_);
        return value_;
    }
    void set(std::shared_ptr<T> value)
    {
        std::lock_guard guard(lock_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<T> value_;
};

} // namespace vistrel
