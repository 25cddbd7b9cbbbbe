/*
 * Copies the desktop background out of the X server as an opaque RGB32 image. It finds the
 * pixmap's id in a root window property, asks for the pixmap's geometry, rejects sizes and depths
 * it cannot map to 32-bit pixels, then fetches and normalises the pixels. A step that fails yields
 * a null image, as does a stale id whose pixmap has been freed.
 */
#include "platform/X11RootPixmap.h"

#include "platform/XConnection.h"

#include <QtEndian>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vistrel {

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Larger pixmaps are no desktop picture of ours to read.
constexpr int kMaxSide = 32768;

// Tries the property names in order and moves on when one is absent, malformed or holds 0, so a
// result of 0 means that no usable id was found.
quint32 rootPixmapId(XConnection *connection)
{
    xcb_connection_t *c = connection->get();
    for (const char *name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        const quint32 atom = connection->atom(name);
        if (!atom)
            continue;
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, connection->root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
        if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
            xcb_get_property_value_length(reply.get()) < 4)
            continue;
        const quint32 id = *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
        if (id)
            return id;
    }
    return 0;
}

int bitsPerPixel(xcb_connection_t *c, quint8 depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); formats.rem;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

} // namespace

QImage readRootPixmap(XConnection *connection)
{
    if (!connection || !connection->isValid())
        return {};
    xcb_connection_t *c = connection->get();
    const quint32 pixmap = rootPixmapId(connection);
    if (!pixmap)
        return {};
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0 || geometry->width > kMaxSide ||
        geometry->height > kMaxSide)
        return {};
    // Depth counts the meaningful bits and bits per pixel the storage: depth 24 passes only when
    // the server pads it to 32, which the width * 4 stride below relies on.
    if ((geometry->depth != 24 && geometry->depth != 32) || bitsPerPixel(c, geometry->depth) != 32)
        return {};
    const int width = geometry->width;
    const int height = geometry->height;
    const Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0,
                                          quint16(width), quint16(height), ~0u),
                            nullptr));
    // Widened before multiplying: 32768 x 32768 x 4 is 4294967296, too large for a 32-bit int.
    const qint64 bytes = qint64(width) * height * 4;
    if (!image || xcb_get_image_data_length(image.get()) < bytes)
        return {};
    const QImage view(xcb_get_image_data(image.get()), width, height, width * 4,
                      QImage::Format_RGB32);
    // The view only borrows the reply's memory, so the deep copy is what lets the result outlive
    // it.
    QImage out = view.copy();
    const bool serverLittle = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // When the byte orders differ, a pixel 0x00112233 is read as 0x33221100; qbswap restores it
    // and the OR below makes it 0xff112233.
    const bool swap = serverLittle != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    // The unused byte of each pixel is whatever the server left there.
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = (swap ? qbswap(line[x]) : line[x]) | 0xff000000u;
    }
    return out;
}

} // namespace vistrel
