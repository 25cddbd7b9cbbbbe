#pragma once

#include "platform/XConnection.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace vistrel::test {

// Windows placed outside any toolkit and any window manager (override-redirect), on an X
// connection of their own: another program's windows, as plain as the protocol makes them.
class RawDesk {
public:
    RawDesk() { gc_ = xcb_generate_id(x.get()); }
    ~RawDesk()
    {
        for (quint32 id : windows_)
            xcb_destroy_window(x.get(), id);
        xcb_flush(x.get());
    }

    // A window without a background: what it uncovers stays as it was until it draws.
    quint32 window(const QRect &r, std::optional<quint32> background = std::nullopt)
    {
        xcb_connection_t *c = x.get();
        const quint32 id = xcb_generate_id(c);
        quint32 mask = XCB_CW_OVERRIDE_REDIRECT;
        QList<quint32> values;
        if (background) {
            mask |= XCB_CW_BACK_PIXEL;
            values.append(*background);
        }
        values.append(1);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, x.root(), qint16(r.x()), qint16(r.y()),
                          quint16(r.width()), quint16(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, mask, values.constData());
        xcb_map_window(c, id);
        windows_.append(id);
        x.roundTrip();
        return id;
    }
    // Fills a rectangle of the window (its own coordinates) with a colour.
    void fill(quint32 window, const QRect &r, quint32 colour)
    {
        xcb_connection_t *c = x.get();
        if (!gcMade_) {
            xcb_create_gc(c, gc_, window, XCB_GC_FOREGROUND, &colour);
            gcMade_ = true;
        }
        xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t rect{qint16(r.x()), qint16(r.y()), quint16(r.width()),
                                   quint16(r.height())};
        xcb_poly_fill_rectangle(c, window, gc_, 1, &rect);
        x.roundTrip();
    }
    // A window that shows nothing and only catches the pointer.
    quint32 inputOnly(const QRect &r)
    {
        xcb_connection_t *c = x.get();
        const quint32 id = xcb_generate_id(c);
        const quint32 overrideRedirect = 1;
        xcb_create_window(c, 0, id, x.root(), qint16(r.x()), qint16(r.y()), quint16(r.width()),
                          quint16(r.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(c, id);
        windows_.append(id);
        x.roundTrip();
        return id;
    }
    // Gives the window a shape of its own (its own coordinates): it shows only there.
    void shape(quint32 id, const QRegion &r)
    {
        xcb_connection_t *c = x.get();
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        QList<xcb_rectangle_t> rects;
        for (const QRect &p : r)
            rects.append({qint16(p.x()), qint16(p.y()), quint16(p.width()), quint16(p.height())});
        const xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, quint32(rects.size()), rects.constData());
        xcb_xfixes_set_window_shape_region(c, id, XCB_SHAPE_SK_BOUNDING, 0, 0, region);
        xcb_xfixes_destroy_region(c, region);
        x.roundTrip();
    }
    void move(quint32 id, QPoint to)
    {
        const quint32 values[] = {quint32(to.x()), quint32(to.y())};
        xcb_configure_window(x.get(), id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        x.roundTrip();
    }
    // Restacks the window just above or below a sibling (XCB_STACK_MODE_ABOVE, _BELOW).
    void restack(quint32 id, quint32 sibling, quint32 mode)
    {
        const quint32 values[] = {sibling, mode};
        xcb_configure_window(x.get(), id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
        x.roundTrip();
    }
    void unmap(quint32 id)
    {
        xcb_unmap_window(x.get(), id);
        x.roundTrip();
    }
    void map(quint32 id)
    {
        xcb_map_window(x.get(), id);
        x.roundTrip();
    }
    // One pixel of the screen as it is now.
    quint32 pixel(QPoint p)
    {
        xcb_connection_t *c = x.get();
        xcb_get_image_reply_t *reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), qint16(p.x()),
                                              qint16(p.y()), 1, 1, ~0u),
                                nullptr);
        if (!reply)
            return 0;
        quint32 value = 0;
        std::memcpy(&value, xcb_get_image_data(reply), 4);
        std::free(reply);
        return value & 0xffffff;
    }

    XConnection x;

private:
    QList<quint32> windows_;
    quint32 gc_ = 0;
    bool gcMade_ = false;
};

} // namespace vistrel::test
