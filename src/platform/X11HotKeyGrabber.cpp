#include "platform/HotKeyGrabber.h"
#include "platform/PlatformLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit"; rename it for C++ while the header is read.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace vistrel {

namespace {

// A repeat press follows the previous press of its key by the repeat delay or interval
// (under a second with any usual setting); a press later than this is a new press even if
// its release was never seen.
constexpr uint32_t repeatWindowMs = 1000;

struct KeyGrab {
    xcb_keycode_t keycode;
    uint16_t modifiers;
    bool operator==(const KeyGrab &) const = default;
};

// One registered combination: what was asked for and what is grabbed for it now.
struct Registration {
    xcb_keysym_t keysym = 0;
    PhysicalModifiers modifiers;
    uint16_t mask = 0;            // the X modifier mask of `modifiers` under the current map
    std::vector<KeyGrab> grabbed; // every keycode with every lock-key variant
};

// Which X modifier bits the physical modifiers and the lock keys use under the current map.
struct ModifierMap {
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t numLock = 0;
    uint16_t scrollLock = 0;

    uint16_t maskOf(const PhysicalModifiers &mods) const
    {
        uint16_t mask = 0;
        if (mods.shift)
            mask |= XCB_MOD_MASK_SHIFT;
        if (mods.control)
            mask |= XCB_MOD_MASK_CONTROL;
        if (mods.alt)
            mask |= alt;
        if (mods.super)
            mask |= super;
        return mask;
    }

    uint16_t lockBits() const { return XCB_MOD_MASK_LOCK | numLock | scrollLock; }

    // Every combination of Caps Lock, Num Lock and Scroll Lock that can be on while the
    // user presses a shortcut; a passive grab matches the modifier state exactly.
    std::vector<uint16_t> lockVariants(uint16_t mask) const
    {
        std::vector<uint16_t> locks;
        for (uint16_t bit : {uint16_t(XCB_MOD_MASK_LOCK), numLock, scrollLock}) {
            if (bit != 0 && (mask & bit) == 0 &&
                std::find(locks.begin(), locks.end(), bit) == locks.end())
                locks.push_back(bit);
        }
        std::vector<uint16_t> variants;
        for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
            uint16_t variant = mask;
            for (size_t i = 0; i < locks.size(); ++i) {
                if (subset & (1u << i))
                    variant |= locks[i];
            }
            variants.push_back(variant);
        }
        return variants;
    }
};

class X11HotKeyGrabber final : public HotKeyGrabber {
public:
    X11HotKeyGrabber(xcb_connection_t *connection, xcb_window_t root)
        : connection_(connection), root_(root)
    {
        symbols_ = xcb_key_symbols_alloc(connection_);
        setUpXkb();
        readModifierMap();

        notifier_ =
            new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &X11HotKeyGrabber::drainEvents);

        regrabTimer_.setSingleShot(true);
        regrabTimer_.setInterval(0);
        connect(&regrabTimer_, &QTimer::timeout, this, &X11HotKeyGrabber::regrabAll);
    }

    ~X11HotKeyGrabber() override
    {
        for (auto &[id, registration] : registrations_)
            ungrabKeys(registration.grabbed);
        xcb_flush(connection_);
        std::free(pending_);
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }

    bool grab(quint32 id, const KeyCombo &combo) override
    {
        if (registrations_.count(id) || xcb_connection_has_error(connection_))
            return false;
        Registration registration;
        registration.keysym = combo.keysym;
        registration.modifiers = combo.modifiers;
        registration.mask = modifiers_.maskOf(registration.modifiers);
        const bool ok = grabKeys(registration);
        scheduleDrain();
        if (!ok)
            return false;
        registrations_.emplace(id, std::move(registration));
        return true;
    }

    void ungrab(quint32 id) override
    {
        auto it = registrations_.find(id);
        if (it == registrations_.end())
            return;
        ungrabKeys(it->second.grabbed);
        xcb_flush(connection_);
        registrations_.erase(it);
    }

private:
    std::vector<xcb_keycode_t> keycodesOf(xcb_keysym_t keysym) const
    {
        std::vector<xcb_keycode_t> keycodes;
        xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols_, keysym);
        for (xcb_keycode_t *k = found; k && *k != XCB_NO_SYMBOL; ++k) {
            if (std::find(keycodes.begin(), keycodes.end(), *k) == keycodes.end())
                keycodes.push_back(*k);
        }
        std::free(found);
        return keycodes;
    }

    // Every keycode of the registration's keysym with every lock variant.
    std::vector<KeyGrab> wantedGrabs(const Registration &registration) const
    {
        std::vector<KeyGrab> wanted;
        for (xcb_keycode_t keycode : keycodesOf(registration.keysym)) {
            for (uint16_t mods : modifiers_.lockVariants(registration.mask))
                wanted.push_back({keycode, mods});
        }
        return wanted;
    }

    // Whether another registration than `self` holds the key.
    bool heldByOther(const KeyGrab &key, const Registration *self) const
    {
        for (const auto &[id, other] : registrations_) {
            if (&other != self &&
                std::find(other.grabbed.begin(), other.grabbed.end(), key) != other.grabbed.end())
                return true;
        }
        return false;
    }

    // Grabs the keys; what the server refused is left out of the result and sets *refused.
    std::vector<KeyGrab> grabEach(const std::vector<KeyGrab> &keys, bool *refused)
    {
        std::vector<xcb_void_cookie_t> cookies;
        cookies.reserve(keys.size());
        for (const KeyGrab &key : keys) {
            cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, key.modifiers,
                                                   key.keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        }
        std::vector<KeyGrab> made;
        for (size_t i = 0; i < cookies.size(); ++i) {
            if (xcb_generic_error_t *error = xcb_request_check(connection_, cookies[i])) {
                *refused = true;
                std::free(error);
            } else {
                made.push_back(keys[i]);
            }
        }
        if (xcb_connection_has_error(connection_))
            *refused = true;
        return made;
    }

    // Grabs every keycode of the registration's keysym with every lock variant. All or
    // nothing: when the server refuses one grab (another client holds it) or this program
    // already holds one of them, the grabs made so far are undone.
    bool grabKeys(Registration &registration)
    {
        const std::vector<KeyGrab> wanted = wantedGrabs(registration);
        if (wanted.empty())
            return false;
        for (const KeyGrab &key : wanted) {
            if (heldByOther(key, &registration))
                return false;
        }
        bool refused = false;
        std::vector<KeyGrab> made = grabEach(wanted, &refused);
        if (refused) {
            ungrabKeys(made);
            xcb_flush(connection_);
            registration.grabbed.clear();
            return false;
        }
        registration.grabbed = std::move(made);
        return true;
    }

    // Lets go of the registration's grabs that the current map no longer asks for.
    void releaseMoved(Registration &registration)
    {
        const std::vector<KeyGrab> wanted = wantedGrabs(registration);
        std::vector<KeyGrab> kept;
        std::vector<KeyGrab> released;
        for (const KeyGrab &key : registration.grabbed) {
            const bool stays = std::find(wanted.begin(), wanted.end(), key) != wanted.end();
            (stays ? kept : released).push_back(key);
        }
        ungrabKeys(released);
        registration.grabbed = std::move(kept);
    }

    // Grabs what the current map asks for and the registration does not hold yet; the grabs
    // it holds stay. All or nothing as grabKeys().
    bool grabMissing(Registration &registration)
    {
        const std::vector<KeyGrab> wanted = wantedGrabs(registration);
        bool refused = wanted.empty();
        std::vector<KeyGrab> missing;
        for (const KeyGrab &key : wanted) {
            const auto &held = registration.grabbed;
            if (std::find(held.begin(), held.end(), key) != held.end())
                continue;
            if (heldByOther(key, &registration))
                refused = true;
            else
                missing.push_back(key);
        }
        const std::vector<KeyGrab> made = grabEach(missing, &refused);
        registration.grabbed.insert(registration.grabbed.end(), made.begin(), made.end());
        if (refused) {
            ungrabKeys(registration.grabbed);
            registration.grabbed.clear();
        }
        return !refused;
    }

    void ungrabKeys(const std::vector<KeyGrab> &keys)
    {
        for (const KeyGrab &key : keys)
            xcb_ungrab_key(connection_, key.keycode, root_, key.modifiers);
    }

    void setUpXkb()
    {
        const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection_, &xcb_xkb_id);
        if (!xkb || !xkb->present)
            return;
        xcb_xkb_use_extension_reply_t *use = xcb_xkb_use_extension_reply(
            connection_, xcb_xkb_use_extension(connection_, 1, 0), nullptr);
        const bool supported = use && use->supported;
        std::free(use);
        if (!supported)
            return;
        xkbFirstEvent_ = xkb->first_event;

        // With detectable auto-repeat a held key sends press, press, …, release instead of
        // release/press pairs, so a repeat is a press of a key that is already down.
        std::free(xcb_xkb_per_client_flags_reply(
            connection_,
            xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));

        // An XKB client may no longer get the core MappingNotify; ask for XKB's own.
        const uint16_t events =
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                               XCB_XKB_MAP_PART_MODIFIER_MAP |
                               XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                               XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events_details_t details = {};
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts,
                              &details);
        xcb_flush(connection_);
    }

    void readModifierMap()
    {
        ModifierMap map;
        map.alt = 0;
        map.super = 0;
        xcb_get_modifier_mapping_reply_t *reply = xcb_get_modifier_mapping_reply(
            connection_, xcb_get_modifier_mapping(connection_), nullptr);
        if (reply) {
            const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
            uint16_t metaMask = 0;
            // Shift, Lock and Control have fixed bits; Mod1 to Mod5 are assigned by the map.
            for (int modifier = 3; modifier < 8; ++modifier) {
                const uint16_t bit = uint16_t(1u << modifier);
                for (int i = 0; i < perModifier; ++i) {
                    const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
                    if (keycode == XCB_NO_SYMBOL)
                        continue;
                    for (int column = 0; column < 4; ++column) {
                        switch (xcb_key_symbols_get_keysym(symbols_, keycode, column)) {
                        case XK_Alt_L:
                        case XK_Alt_R:
                            map.alt = map.alt ? map.alt : bit;
                            break;
                        case XK_Meta_L:
                        case XK_Meta_R:
                            metaMask = metaMask ? metaMask : bit;
                            break;
                        case XK_Super_L:
                        case XK_Super_R:
                            map.super = map.super ? map.super : bit;
                            break;
                        case XK_Num_Lock:
                            map.numLock = bit;
                            break;
                        case XK_Scroll_Lock:
                            map.scrollLock = bit;
                            break;
                        default:
                            break;
                        }
                    }
                }
            }
            if (!map.alt)
                map.alt = metaMask;
            std::free(reply);
        }
        if (!map.alt)
            map.alt = XCB_MOD_MASK_1;
        if (!map.super)
            map.super = XCB_MOD_MASK_4;
        modifiers_ = map;
    }

    // Reads everything the server has sent. Called when the socket is readable and after our
    // own requests, since waiting for a reply can pull events into xcb's queue without the
    // socket showing them.
    void drainEvents()
    {
        while (xcb_generic_event_t *event = nextEvent()) {
            handleEvent(event);
            std::free(event);
        }
        if (xcb_connection_has_error(connection_) && notifier_->isEnabled()) {
            notifier_->setEnabled(false);
            platformLog(QStringLiteral("全局快捷键的 X 连接断开了"));
        }
    }

    xcb_generic_event_t *nextEvent()
    {
        if (pending_) {
            xcb_generic_event_t *event = pending_;
            pending_ = nullptr;
            return event;
        }
        return xcb_poll_for_event(connection_);
    }

    void scheduleDrain()
    {
        QMetaObject::invokeMethod(this, &X11HotKeyGrabber::drainEvents, Qt::QueuedConnection);
    }

    void handleEvent(xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            onPress(reinterpret_cast<xcb_key_press_event_t *>(event));
        } else if (type == XCB_KEY_RELEASE) {
            onRelease(reinterpret_cast<xcb_key_release_event_t *>(event));
        } else if (type == XCB_MAPPING_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
            if (notify->request != XCB_MAPPING_POINTER)
                regrabTimer_.start();
        } else if (xkbFirstEvent_ && type == xkbFirstEvent_) {
            // The XKB event kind is the second byte of every XKB event.
            const uint8_t xkbType = reinterpret_cast<const uint8_t *>(event)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
                regrabTimer_.start();
        }
    }

    void onPress(const xcb_key_press_event_t *event)
    {
        auto down = keysDown_.find(event->detail);
        const bool repeat =
            down != keysDown_.end() && uint32_t(event->time - down->second) < repeatWindowMs;
        keysDown_[event->detail] = event->time;
        const std::optional<quint32> id = registrationOf(*event);
        if (!id)
            return;
        if (repeat)
            Q_EMIT repeated(*id);
        else
            Q_EMIT pressed(*id);
    }

    std::optional<quint32> registrationOf(const xcb_key_press_event_t &event) const
    {
        // Mouse buttons and the keyboard group share the state field; only modifier bits
        // take part in a grab.
        const uint16_t state = event.state & 0xff & ~modifiers_.lockBits();
        for (const auto &[id, registration] : registrations_) {
            if (registration.mask != state)
                continue;
            for (const KeyGrab &key : registration.grabbed) {
                if (key.keycode == event.detail)
                    return id;
            }
        }
        return std::nullopt;
    }

    void onRelease(const xcb_key_release_event_t *event)
    {
        // Without detectable auto-repeat the server reports a held key as release/press
        // pairs with one time stamp; such a pair is no release.
        xcb_generic_event_t *next = xcb_poll_for_queued_event(connection_);
        if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(next);
            if (press->detail == event->detail && press->time == event->time) {
                keysDown_[event->detail] = press->time;
                std::free(next);
                return;
            }
        }
        pending_ = next;
        keysDown_.erase(event->detail);
    }

    // After a keyboard or modifier map change the keysyms may sit on other keycodes and the
    // lock keys on other bits: every combination is brought in line with the new map. The
    // server also tells of a new map when nothing moved (the first key of another input
    // device, such as the XTEST keyboard), and then every grab simply stays.
    void regrabAll()
    {
        xcb_key_symbols_free(symbols_);
        symbols_ = xcb_key_symbols_alloc(connection_);
        readModifierMap();
        // A grab that stays is never let go, not even for a moment: a press in between would
        // go to the focused window instead. What moved is released first, so that a key that
        // went from one combination to another can be taken by the other.
        for (auto &[id, registration] : registrations_) {
            registration.mask = modifiers_.maskOf(registration.modifiers);
            releaseMoved(registration);
        }
        for (auto &[id, registration] : registrations_) {
            if (!grabMissing(registration))
                platformLog(QStringLiteral("键盘映射变了，快捷键 %1 重新注册失败").arg(id));
        }
        xcb_flush(connection_);
        keysDown_.clear();
        scheduleDrain();
        Q_EMIT keyboardRemapped();
    }

    xcb_connection_t *connection_;
    xcb_window_t root_;
    xcb_key_symbols_t *symbols_ = nullptr;
    uint8_t xkbFirstEvent_ = 0;
    ModifierMap modifiers_;
    std::map<quint32, Registration> registrations_;
    std::map<xcb_keycode_t, uint32_t> keysDown_; // keycode -> time of its latest press
    xcb_generic_event_t *pending_ = nullptr;
    QSocketNotifier *notifier_ = nullptr;
    QTimer regrabTimer_;
};

} // namespace

std::unique_ptr<HotKeyGrabber> createX11HotKeyGrabber()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11HotKeyGrabber>(connection, it.data->root);
}

} // namespace vistrel
