#pragma once

#include "platform/ScreenGrabber.h"

#include <QMutex>

#include <memory>

namespace vistrel {

class XConnection;
class ShmPool;

// Grabs the X root window: through MIT-SHM straight into shared memory that is kept and
// reused between captures (a fresh 16 MB buffer costs far more to fault in than the grab
// itself), or with a plain GetImage when the server offers no shared memory (a remote
// display). The images handed out own their segment until the last copy is released;
// then the segment goes back to the pool for the next capture.
class X11ScreenGrabber : public ScreenGrabber {
public:
    enum class Transfer { Auto, PlainGetImage };

    explicit X11ScreenGrabber(XConnection *connection, Transfer transfer = Transfer::Auto);
    ~X11ScreenGrabber() override;

    QImage grab(const QRect &pixels, bool withCursor, QString *error) override;

    // Whether grabs go through shared memory (false after the server refused it).
    bool usesSharedMemory() const;

private:
    QImage grabShm(const QRect &pixels, QString *error);
    QImage grabPlain(const QRect &pixels, QString *error);
    void drawCursor(QImage &image, const QRect &pixels);
    bool checkFormat(quint8 depth, QString *error) const;

    XConnection *connection_;
    mutable QMutex lock_;
    std::shared_ptr<ShmPool> pool_;
    bool useShm_ = false;
    bool hasXFixes_ = false;
    bool swapBytes_ = false;
};

} // namespace vistrel
