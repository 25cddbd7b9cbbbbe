#pragma once

#include <QList>
#include <QRect>

#include <memory>

namespace vistrel {

// Invisible windows that catch the pointer over rectangles of the desktop: while a window of
// ours leaves the screen for a moment (a grab of what lies beneath it), a click or a wheel
// turn meant for it is swallowed there instead of reaching the program beneath. They show
// nothing, so a grab never sees them. Main thread.
class InputShield {
public:
    // Covers the rectangles (desktop pixels) until destroyed; null when there is nothing to
    // cover or no X server.
    static std::unique_ptr<InputShield> cover(const QList<QRect> &pixels);
    ~InputShield();
    InputShield(const InputShield &) = delete;
    InputShield &operator=(const InputShield &) = delete;

private:
    InputShield() = default;
    QList<quint32> windows_;
};

} // namespace vistrel
