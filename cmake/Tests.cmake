# One GoogleTest binary per folder of tests/ (tests/core -> test_core, the tests of src/core),
# sharing the support code in tests/support. Folders listed in VISTREL_X11_TEST_AREAS need the X
# server that scripts/test starts (DISPLAY); the others run on Qt's offscreen platform.
find_package(GTest REQUIRED)
include(GoogleTest)

set(VISTREL_X11_TEST_AREAS platform core app overlay multipick pin shell e2e capture output feedback settings record longshot)
# Folders whose tests recognise text: each recognition makes an engine per model at once and
# keeps about four cores busy, so ctest counts such a test as four and runs no more of them side
# by side than the cores can take (ten at once on eight cores took 30 s each built with
# AddressSanitizer, 4 s one at a time).
set(VISTREL_RECOGNITION_TEST_AREAS ocr translate)

file(GLOB VISTREL_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/*.h)
add_library(vistrel_test_support STATIC ${VISTREL_TEST_SUPPORT})
target_include_directories(vistrel_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vistrel_test_support PUBLIC vistrel_all GTest::gtest GTest::gmock)

# Small programs the end-to-end tests run beside the real one.
add_executable(vistrel_scroll_page ${CMAKE_SOURCE_DIR}/tests/programs/ScrollPage.cpp)
target_include_directories(vistrel_scroll_page PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vistrel_scroll_page PRIVATE Qt6::Widgets)

file(GLOB VISTREL_TEST_AREAS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${VISTREL_TEST_AREAS})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(area ${dir} NAME)
  if(area STREQUAL "support" OR area STREQUAL "programs")
    continue()
  endif()
  # tests/ mirrors src/: the tests of src/X are in tests/X; e2e drives the whole program.
  if(NOT area STREQUAL "e2e" AND NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${area})
    message(WARNING "tests/${area} matches no folder of src/: the tests of src/X belong in tests/X")
  endif()
  file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT area_sources)
    continue()
  endif()
  set(target test_${area})
  add_executable(${target} ${area_sources})
  target_link_libraries(${target} PRIVATE vistrel_test_support)
  add_dependencies(${target} vistrel vistrel_scroll_page)
  # The variables reach the tests through "cmake -E env" as the test launcher: a list in
  # the ENVIRONMENT property would be split apart by the test discovery, leaving all but
  # the first variable unset.
  set(env VISTREL_TEST_AREA=${area} VISTREL_BINARY=${CMAKE_BINARY_DIR}/vistrel
      VISTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR} VISTREL_SCROLL_PAGE=$<TARGET_FILE:vistrel_scroll_page>)
  if(area IN_LIST VISTREL_X11_TEST_AREAS)
    set(lock RESOURCE_LOCK xserver)
  else()
    list(PREPEND env QT_QPA_PLATFORM=offscreen)
    set(lock "")
  endif()
  if(area IN_LIST VISTREL_RECOGNITION_TEST_AREAS)
    list(APPEND lock PROCESSORS 4)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${env}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${lock} TIMEOUT 300 LABELS ${area})
endforeach()
