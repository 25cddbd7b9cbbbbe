#pragma once

#include <QList>
#include <QRect>
#include <QRegion>

#include <optional>
#include <utility>

namespace vistrel {

// The children of the root window as the X server stacks them, bottom to top, kept up to
// date from the server's notices of their creation, mapping, moving, restacking and
// destruction. It tells what of a window the screen shows: a part that another window
// stacked above covers (a panel, a notification, an on-screen display) never showed that
// window's pixels. Plain bookkeeping: the caller feeds it what the server reports.
class WindowStack {
public:
    enum class Kind {
        Unknown,   // created after the stack was read: not asked yet
        Output,    // shows pixels
        InputOnly, // shows nothing (it only catches the pointer)
    };
    struct Entry {
        quint32 id = 0;
        QRect frame; // its border included, desktop pixels
        bool viewable = false;
        Kind kind = Kind::Unknown;
        // What of its frame it covers, from the frame's top left, when it has a shape of its
        // own (a ring, rounded corners): none, all of the frame.
        std::optional<QRegion> shape;
        bool operator==(const Entry &) const = default;
    };

    WindowStack() = default;
    explicit WindowStack(QList<Entry> bottomToTop) : entries_(std::move(bottomToTop)) {}

    const QList<Entry> &entries() const { return entries_; }

    // The server's notices, in the order it sent them. A notice of a window the stack does
    // not hold changes nothing, and one that the stack already reflects (sent while the stack
    // was being read) changes nothing either.
    void created(quint32 id, const QRect &frame); // on top, not yet mapped
    void destroyed(quint32 id);
    void mapped(quint32 id);
    void unmapped(quint32 id);
    // Moved or resized, and now just above `sibling` (0: at the bottom).
    void configured(quint32 id, const QRect &frame, quint32 sibling);
    void moved(quint32 id, QPoint topLeft);
    // Circulated to the top or the bottom.
    void circulated(quint32 id, bool toTop);
    // What the server said of it when asked.
    void learned(const Entry &entry);

    // The viewable windows above `id` that may show pixels over `area` (their frame meets
    // it, or is not known): what to ask the server of (their kind, their shape) before
    // shownPart() can be sure of `area`.
    QList<quint32> above(quint32 id, const QRegion &area) const;
    // What of `area` (the window's own, desktop pixels) the screen shows of window `id`:
    // less what every viewable window above it that shows pixels covers. One of unknown
    // kind may show nothing, so it hides nothing. All of `area` when `id` is not in the
    // stack.
    QRegion shownPart(quint32 id, const QRegion &area) const;

private:
    qsizetype indexOf(quint32 id) const;

    QList<Entry> entries_;
};

} // namespace vistrel
