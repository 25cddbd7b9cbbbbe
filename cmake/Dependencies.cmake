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

# PNG files are deflated by our own encoder in bands of rows.
find_package(ZLIB REQUIRED)
list(APPEND VISTREL_LINK_LIBS ZLIB::ZLIB)

# Global hotkeys: keysym lookup and XKB (auto-repeat, keyboard map changes).
pkg_check_modules(XCB_HOTKEYS REQUIRED IMPORTED_TARGET xcb-keysyms xcb-xkb)
list(APPEND VISTREL_LINK_LIBS PkgConfig::XCB_HOTKEYS)

# Shortcut recorder: the character a keysym types.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
list(APPEND VISTREL_LINK_LIBS PkgConfig::XKBCOMMON)

# Synthetic input (XTest) and raw input events (XInput2): scrolling capture, click ripples.
pkg_check_modules(XINPUT REQUIRED IMPORTED_TARGET xcb-xinput xcb-xtest)
list(APPEND VISTREL_LINK_LIBS PkgConfig::XINPUT)

# Text recognition, language detection, character classes, offline Chinese conversion.
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
find_library(CLD2_LIBRARY NAMES cld2 REQUIRED)
find_path(CLD2_INCLUDE_DIR cld2/public/compact_lang_det.h REQUIRED)
add_library(vistrel_cld2 INTERFACE)
target_link_libraries(vistrel_cld2 INTERFACE ${CLD2_LIBRARY})
target_include_directories(vistrel_cld2 SYSTEM INTERFACE ${CLD2_INCLUDE_DIR})
list(APPEND VISTREL_LINK_LIBS PkgConfig::TESSERACT PkgConfig::ICU PkgConfig::OPENCC vistrel_cld2)

# Foreground segmentation for the layer split.
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc)
list(APPEND VISTREL_LINK_LIBS opencv_core opencv_imgproc)

# Recording: MP4 writing, audio capture and playback, the player, GIF export.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale
  libswresample libavutil)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
pkg_check_modules(IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)
find_package(GIF REQUIRED)
list(APPEND VISTREL_LINK_LIBS PkgConfig::FFMPEG PkgConfig::PULSE PkgConfig::IMAGEQUANT GIF::GIF)
# libimagequant runs its loops on OpenMP threads: the GIF export sets their number through the
# OpenMP runtime's own calls (omp.h), so it links that runtime itself; nothing of ours is
# compiled with OpenMP.
find_package(OpenMP REQUIRED COMPONENTS CXX)
add_library(vistrel_openmp_runtime INTERFACE)
target_link_libraries(vistrel_openmp_runtime INTERFACE ${OpenMP_CXX_LIBRARIES})
target_include_directories(vistrel_openmp_runtime SYSTEM INTERFACE ${OpenMP_CXX_INCLUDE_DIRS})
list(APPEND VISTREL_LINK_LIBS vistrel_openmp_runtime)
