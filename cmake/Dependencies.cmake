# Every library the program links. Each area adds what it needs here, once.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg Concurrent DBus)
find_package(Qt6Keychain REQUIRED)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-xfixes xcb-randr)

qcoro_enable_coroutines()

set(VISTREL_LINK_LIBS
  Qt6::Core Qt6::Gui Qt6::GuiPrivate Qt6::Widgets Qt6::Network Qt6::Svg Qt6::Concurrent Qt6::DBus
  qt6keychain
  QCoro6::Core QCoro6::Network
  PkgConfig::FONTCONFIG PkgConfig::LIBHEIF PkgConfig::LIBPNG
  PkgConfig::XCB
  Threads::Threads)
find_package(Threads REQUIRED)

# Global hotkeys: keysym lookup and XKB (auto-repeat, keyboard map changes).
pkg_check_modules(XCB_HOTKEYS REQUIRED IMPORTED_TARGET xcb-keysyms xcb-xkb)
list(APPEND VISTREL_LINK_LIBS PkgConfig::XCB_HOTKEYS)

# Shortcut recorder: the character a keysym types.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
list(APPEND VISTREL_LINK_LIBS PkgConfig::XKBCOMMON)
