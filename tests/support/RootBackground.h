#pragma once

#include <QColor>
#include <QList>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vistrel::test {

// A desktop background as a background setter leaves it: a pixmap of the root window's size
// named by the root property _XROOTPMAP_ID, painted with solid rectangles. The pixmap lives
// as long as this object's connection; the property is removed again at the end.
class RootBackground {
public:
    explicit RootBackground(const QList<QPair<QRect, QColor>> &areas)
    {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, pixmap_, root_, screen->width_in_pixels,
                          screen->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pixmap_, 0, nullptr);
        for (const auto &[rect, color] : areas) {
            const uint32_t pixel = color.rgb() & 0xffffffu;
            xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &pixel);
            const xcb_rectangle_t r{int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                                    uint16_t(rect.height())};
            xcb_poly_fill_rectangle(c_, pixmap_, gc, 1, &r);
        }
        xcb_free_gc(c_, gc);
        atom_ = intern("_XROOTPMAP_ID");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom_, XCB_ATOM_PIXMAP, 32, 1,
                            &pixmap_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~RootBackground()
    {
        if (!c_)
            return;
        if (atom_)
            xcb_delete_property(c_, root_, atom_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        xcb_disconnect(c_);
    }
    RootBackground(const RootBackground &) = delete;
    RootBackground &operator=(const RootBackground &) = delete;

    bool valid() const { return c_ && !xcb_connection_has_error(c_) && atom_ != 0; }
    xcb_pixmap_t pixmap() const { return pixmap_; }

    // Frees the pixmap but leaves the property naming it (a background setter that quit).
    void freePixmap()
    {
        xcb_free_pixmap(c_, pixmap_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_atom_t intern(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    xcb_atom_t atom_ = 0;
};

} // namespace vistrel::test
