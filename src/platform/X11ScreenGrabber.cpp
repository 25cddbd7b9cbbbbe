/*
 * Captures a rectangle of the root window as an opaque RGB32 image, optionally with the cursor
 * painted in. grab() checks the pixel format, tries shared memory, falls back to a plain GetImage,
 * then fixes byte order and alpha before drawing the cursor. Pixels are not copied after the
 * transfer: the returned image wraps the segment or the reply, and a cleanup callback releases it.
 * Two locks are involved, one serialising grabs and one guarding the pool's free list, because
 * images may be released on other threads.
 */
#include "platform/X11ScreenGrabber.h"

#include "platform/XConnection.h"

#include <QMutexLocker>
#include <QPainter>
#include <QtEndian>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vistrel {

// Shared-memory segments attached to the server. Images handed out keep their segment
// until their last copy is released (on any thread); the pool then keeps a few for reuse.
class ShmPool {
public:
    // One System V segment mapped on both sides: id is the server's name for it, address is where
    // this process sees it. It is owned by the pool while free and by a Lease while an image uses
    // it.
    struct Segment {
        quint32 id = 0;
        int shmId = -1;
        uchar *address = nullptr;
        size_t size = 0;
    };

    // The connection is borrowed and must outlive the pool, which can itself outlive the grabber
    // while images are still held.
    explicit ShmPool(XConnection *connection) : connection_(connection) {}
    ~ShmPool()
    {
        for (Segment *segment : free_)
            destroy(segment);
    }

    // A segment of at least size bytes; null when the server refuses shared memory.
    Segment *take(size_t size)
    {
        {
            QMutexLocker lock(&lock_);
            // Best fit: with free segments of 4, 8 and 16 MB, a request for 6 MB takes the 8 MB
            // one and leaves the largest for a larger capture.
            auto best = free_.end();
            for (auto it = free_.begin(); it != free_.end(); ++it) {
                if ((*it)->size >= size && (best == free_.end() || (*it)->size < (*best)->size))
                    best = it;
            }
            if (best != free_.end()) {
                Segment *segment = *best;
                free_.erase(best);
                return segment;
            }
        }
        // Creating waits for the server, so it happens after the pool's lock is released and does
        // not block threads returning segments.
        return create(size);
    }

    void give(Segment *segment)
    {
        // The surplus segment is picked under the lock but destroyed outside it. The fifth free
        // segment triggers this, and the one just returned may itself be the smallest.
        Segment *surplus = nullptr;
        {
            QMutexLocker lock(&lock_);
            free_.push_back(segment);
            if (free_.size() > kKeep) {
                // Drop the smallest: the big ones are what later captures need.
                auto smallest =
                    std::min_element(free_.begin(), free_.end(),
                                     [](Segment *a, Segment *b) { return a->size < b->size; });
                surplus = *smallest;
                free_.erase(smallest);
            }
        }
        if (surplus)
            destroy(surplus);
    }

private:
    // Enough for one segment per display of a few-monitor desk plus a capture in flight.
    static constexpr size_t kKeep = 4;

    Segment *create(size_t size)
    {
        const int shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmId < 0)
            return nullptr;
        void *address = shmat(shmId, nullptr, 0);
        // shmat reports failure as -1, not as null.
        if (address == reinterpret_cast<void *>(-1)) {
            shmctl(shmId, IPC_RMID, nullptr);
            return nullptr;
        }
        xcb_connection_t *c = connection_->get();
        const quint32 id = xcb_generate_id(c);
        // The checked attach waits for the server's verdict, which reveals a server that cannot
        // map our memory. The last argument 0 means not read-only, since the server writes the
        // pixels.
        xcb_generic_error_t *error =
            xcb_request_check(c, xcb_shm_attach_checked(c, id, quint32(shmId), 0));
        // Marked for removal at once: the kernel frees it when both sides have detached,
        // even if we crash.
        shmctl(shmId, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(address);
            return nullptr;
        }
        return new Segment{id, shmId, static_cast<uchar *>(address), size};
    }

    void destroy(Segment *segment)
    {
        xcb_shm_detach(connection_->get(), segment->id);
        // xcb only buffers the detach; without the flush the server could keep the memory attached
        // until some later request is sent.
        connection_->flush();
        shmdt(segment->address);
        delete segment;
    }

    XConnection *connection_;
    // Guards free_ only. Segments in use are not listed there, so no other thread can take them.
    QMutex lock_;
    std::vector<Segment *> free_;
};

namespace {

// Travels with an image as its cleanup argument. The shared_ptr keeps the pool alive for images
// that outlast the grabber.
struct Lease {
    std::shared_ptr<ShmPool> pool;
    ShmPool::Segment *segment;
};

void returnSegment(void *info)
{
    auto *lease = static_cast<Lease *>(info);
    lease->pool->give(lease->segment);
    // Deleted after give(), because this may drop the last reference to the pool, whose destructor
    // then destroys the segment just returned.
    delete lease;
}

void freeReply(void *reply)
{
    std::free(reply);
}

// Format_RGB32 promises 0xff in the unused byte; the server leaves it undefined.
void makeOpaque(QImage &image, bool swapBytes)
{
    const int height = image.height();
    const int width = image.width();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        if (swapBytes) {
            for (int x = 0; x < width; ++x)
                line[x] = qbswap(line[x]) | 0xff000000u;
        } else {
            for (int x = 0; x < width; ++x)
                line[x] |= 0xff000000u;
        }
    }
}

// Searches the setup data of every screen and depth. The result points into memory owned by the
// connection, so it must not be freed; null means the id is not listed.
xcb_visualtype_t *findVisual(xcb_connection_t *c, quint32 visualId)
{
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem;
         xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == visualId)
                    return visuals.data;
            }
        }
    }
    return nullptr;
}

} // namespace

X11ScreenGrabber::X11ScreenGrabber(XConnection *connection, Transfer transfer)
    : connection_(connection)
{
    xcb_connection_t *c = connection_->get();
    // A version reply only shows that the extension answers. Whether the server can reach our
    // memory shows up at the first attach, where grabShm() may clear useShm_ again.
    if (transfer == Transfer::Auto && connection_->hasExtension("MIT-SHM")) {
        xcb_shm_query_version_reply_t *version =
            xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
        useShm_ = version != nullptr;
        std::free(version);
    }
    pool_ = std::make_shared<ShmPool>(connection_);
    if (connection_->hasExtension("XFIXES")) {
        // XFIXES requires clients to negotiate a version before they use its other requests, so
        // the cursor request depends on this exchange.
        xcb_xfixes_query_version_reply_t *version = xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr);
        hasXFixes_ = version != nullptr;
        std::free(version);
    }
    const bool serverLittle = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    swapBytes_ = serverLittle != (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
}

X11ScreenGrabber::~X11ScreenGrabber() = default;

bool X11ScreenGrabber::usesSharedMemory() const
{
    // Takes the lock because a grab may change the flag, so this waits for a grab in progress.
    QMutexLocker lock(&lock_);
    return useShm_;
}

bool X11ScreenGrabber::checkFormat(quint8 depth, QString *error) const
{
    xcb_connection_t *c = connection_->get();
    int bitsPerPixel = 0;
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            bitsPerPixel = formats.data->bits_per_pixel;
    }
    const xcb_visualtype_t *visual = findVisual(c, connection_->rootVisual());
    // The masks must match the layout of Format_RGB32, with red in bits 16 to 23 and blue in the
    // lowest byte. A matching depth alone would let a BGR visual through with swapped colours.
    const bool rgb = visual && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
                     visual->blue_mask == 0xff;
    if ((depth == 24 || depth == 32) && bitsPerPixel == 32 && rgb)
        return true;
    if (error)
        *error = QStringLiteral("不支持的屏幕像素格式：深度 %1，%2 位/像素")
                     .arg(depth)
                     .arg(bitsPerPixel);
    return false;
}

QImage X11ScreenGrabber::grab(const QRect &pixels, bool withCursor, QString *error)
{
    QMutexLocker lock(&lock_);
    connection_->drainErrors();
    if (pixels.isEmpty()) {
        if (error)
            *error = QStringLiteral("截图区域为空");
        return {};
    }
    if (!checkFormat(connection_->rootDepth(), error))
        return {};
    // A failed shared-memory grab also arrives here as a null image, so the plain path serves as
    // the fallback within the same call.
    QImage image = useShm_ ? grabShm(pixels, error) : QImage();
    if (image.isNull())
        image = grabPlain(pixels, error);
    if (image.isNull())
        return {};
    // This image holds the only reference to its buffer, so scanLine() writes in place instead of
    // detaching into a copy.
    makeOpaque(image, swapBytes_);
    // Drawn after the pixels are in host order and opaque, since the painter blends into them.
    if (withCursor && hasXFixes_)
        drawCursor(image, pixels);
    return image;
}

QImage X11ScreenGrabber::grabShm(const QRect &pixels, QString *error)
{
    xcb_connection_t *c = connection_->get();
    // Four bytes per pixel, multiplied as size_t: 3840 x 2160 needs 33177600 bytes.
    const size_t size = size_t(pixels.width()) * size_t(pixels.height()) * 4;
    ShmPool::Segment *segment = pool_->take(size);
    if (!segment) {
        // The server cannot reach our memory (a remote display): stay with GetImage.
        useShm_ = false;
        return {};
    }
    xcb_generic_error_t *xError = nullptr;
    xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, connection_->root(), qint16(pixels.x()), qint16(pixels.y()),
                          quint16(pixels.width()), quint16(pixels.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
        &xError);
    // A failure here gives the segment back at once but leaves useShm_ set, so the next grab tries
    // shared memory again.
    if (!reply || reply->size < size) {
        if (error)
            *error = QStringLiteral("共享内存截图失败（X 错误 %1）")
                         .arg(xError ? xError->error_code : 0);
        std::free(xError);
        std::free(reply);
        pool_->give(segment);
        return {};
    }
    std::free(reply);
    auto *lease = new Lease{pool_, segment};
    // The segment may be larger than requested; the image covers just its first size bytes. Qt
    // calls returnSegment when the last copy goes.
    return QImage(segment->address, pixels.width(), pixels.height(), pixels.width() * 4,
                  QImage::Format_RGB32, returnSegment, lease);
}

QImage X11ScreenGrabber::grabPlain(const QRect &pixels, QString *error)
{
    xcb_connection_t *c = connection_->get();
    xcb_generic_error_t *xError = nullptr;
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root(), qint16(pixels.x()),
                      qint16(pixels.y()), quint16(pixels.width()), quint16(pixels.height()), ~0u),
        &xError);
    // The pixel data lies inside the reply's own allocation, so the cleanup gets the reply pointer
    // and not the data pointer.
    const size_t size = size_t(pixels.width()) * size_t(pixels.height()) * 4;
    if (!reply || size_t(xcb_get_image_data_length(reply)) < size) {
        if (error)
            *error = QStringLiteral("截图失败（X 错误 %1）").arg(xError ? xError->error_code : 0);
        std::free(xError);
        std::free(reply);
        return {};
    }
    // The reply is the pixel buffer: no copy, freed with the last image that shares it.
    return QImage(xcb_get_image_data(reply), pixels.width(), pixels.height(), pixels.width() * 4,
                  QImage::Format_RGB32, freeReply, reply);
}

void X11ScreenGrabber::drawCursor(QImage &image, const QRect &pixels)
{
    xcb_connection_t *c = connection_->get();
    xcb_xfixes_get_cursor_image_reply_t *cursor =
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
    if (!cursor)
        return;
    const quint32 *argb = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    // Cursor pixels come as 32-bit values that xcb delivers in host order, so they need no swap,
    // unlike the screen image. The shape borrows the reply, which is freed only after painting.
    const QImage shape(reinterpret_cast<const uchar *>(argb), cursor->width, cursor->height,
                       cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    // The hotspot is the point that sits at the cursor position. A cursor at (500, 300) with
    // hotspot (4, 4), in an area starting at (400, 200), is drawn at (96, 96).
    const QPoint at(cursor->x - cursor->xhot - pixels.x(), cursor->y - cursor->yhot - pixels.y());
    if (QRect(at, shape.size()).intersects(image.rect())) {
        QPainter painter(&image);
        painter.drawImage(at, shape);
    }
    std::free(cursor);
}

ScreenGrabber *ScreenGrabber::shared()
{
    // Built once, on first use; a null result from a missing connection is remembered as well.
    static X11ScreenGrabber *grabber = [] {
        XConnection *connection = XConnection::shared();
        return connection ? new X11ScreenGrabber(connection) : nullptr;
    }();
    return grabber;
}

} // namespace vistrel
