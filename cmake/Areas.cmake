# Every folder of src/ is a static library of its own, vistrel_<folder>, declared here bottom
# up with exactly the folders it may include:
#
#   vistrel_area(NAME USES folder... LIBS target...)
#
# - A folder may only use folders whose lines come before its own, so the uses cannot form a
#   cycle: to let a lower folder reach a higher one, give the lower folder a small interface
#   that the higher one implements (or a hand-off in output/HandOffs.h that app/ installs).
# - Each file of src/NAME may include headers of its own folder and of the folders it uses,
#   nothing else; the build checks this before compiling the folder (cmake/CheckIncludes.cmake)
#   and fails naming the file and the include.
# - LIBS names the outside libraries the folder needs beyond the common ones
#   (VISTREL_LINK_LIBS, cmake/Dependencies.cmake).
# - Every folder of src/ must have its line: a folder without one stops the configuration.
#
# vistrel_all links every library: the binary, the tests and the benchmarks use it.

set(VISTREL_AREAS)

macro(vistrel_area name)
  if(${name} IN_LIST VISTREL_AREAS)
    message(FATAL_ERROR "cmake/Areas.cmake: src/${name} is declared twice")
  endif()
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${name})
    message(FATAL_ERROR "cmake/Areas.cmake: src/${name} is no folder")
  endif()
  cmake_parse_arguments(VISTREL_AREA_CHECK "" "" "USES;LIBS" ${ARGN})
  foreach(use ${VISTREL_AREA_CHECK_USES})
    if(use STREQUAL name)
      message(FATAL_ERROR "cmake/Areas.cmake: src/${name} names itself among its uses")
    elseif(NOT use IN_LIST VISTREL_AREAS)
      if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${use})
        message(FATAL_ERROR "cmake/Areas.cmake: src/${name} uses ${use}, whose line comes "
          "after its own (or is missing). The lines go from the bottom layer up and a folder "
          "only uses folders of earlier lines, so that no cycle can form; a lower folder "
          "reaches a higher one through an interface of its own or a hand-off "
          "(output/HandOffs.h).")
      else()
        message(FATAL_ERROR "cmake/Areas.cmake: src/${name} uses ${use}, which is no folder of src/")
      endif()
    endif()
  endforeach()
  list(APPEND VISTREL_AREAS ${name})
  set(VISTREL_AREA_ARGS_${name} ${ARGN})
endmacro()

# The bottom: our layer over X11 and the other Linux services, and the painting helpers.
vistrel_area(platform)
vistrel_area(gfx)
# Preferences, localization, formats, the diagnostic log: no widgets.
vistrel_area(core USES platform)

# The services that the features share.
vistrel_area(capture USES platform core)
vistrel_area(output USES platform core capture)
vistrel_area(annotate USES gfx core)
vistrel_area(hud USES gfx annotate)
vistrel_area(ai USES core)
vistrel_area(longshot USES platform gfx core capture output hud)

# The features. The capture session and its overlay host the options bar and the
# multi-window pick, which reach it through the hooks it declares (overlay/OverlayHooks.h).
vistrel_area(record USES platform core capture output)
vistrel_area(overlay USES platform gfx core capture output annotate hud ai longshot record)
vistrel_area(overlayopts USES gfx core annotate hud overlay)
vistrel_area(multipick USES platform gfx core capture output hud overlay)
vistrel_area(pin USES platform gfx core capture output)
vistrel_area(shell USES gfx core capture output pin)
vistrel_area(settings USES platform gfx core output hud)
vistrel_area(feedback USES core hud)
# The AI layer split and its layer editor.
vistrel_area(layers USES platform gfx core output ai LIBS opencv_core opencv_imgproc)
# The AI image window: it pins its results and splits them into layers itself.
vistrel_area(aiwindow USES ai capture core gfx hud output platform settings pin layers)

# Text recognition and translation windows.
vistrel_area(ocr USES platform core capture output)
vistrel_area(translate USES platform gfx core capture output ocr LIBS PkgConfig::ICU)

# The application on top: it installs every feature's hand-offs.
vistrel_area(app USES platform gfx core capture output annotate hud ai longshot multipick
  overlay overlayopts pin shell settings feedback record aiwindow layers ocr translate)

function(vistrel_define_areas)
  # Every folder of src/ is declared.
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/*)
  foreach(folder ${folders})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${folder} AND NOT folder IN_LIST VISTREL_AREAS)
      message(FATAL_ERROR "src/${folder} has no line in cmake/Areas.cmake: add "
        "\"vistrel_area(${folder} USES ...)\" naming the folders it includes")
    endif()
  endforeach()

  # What every library shares: the include root, the definitions and the common libraries.
  add_library(vistrel_common INTERFACE)
  target_include_directories(vistrel_common INTERFACE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(vistrel_common INTERFACE
    VISTREL_VERSION="${PROJECT_VERSION}"
    QT_NO_KEYWORDS)
  target_link_libraries(vistrel_common INTERFACE ${VISTREL_LINK_LIBS})
  # The checkout's own path reaches only the few files that look for something in the tree:
  # on every other file it would change the compiler's command line from one checkout to the
  # next, and ccache could not reuse the work of another checkout.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/annotate/Fonts.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/main.cpp ${CMAKE_SOURCE_DIR}/tests/hud/SymbolIconsTest.cpp
    ${CMAKE_SOURCE_DIR}/bench/latency.cpp
    DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES COMPILE_DEFINITIONS VISTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

  add_library(vistrel_all INTERFACE)

  foreach(name ${VISTREL_AREAS})
    cmake_parse_arguments(A "" "" "USES;LIBS" ${VISTREL_AREA_ARGS_${name}})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp
      ${CMAKE_SOURCE_DIR}/src/${name}/*.h ${CMAKE_SOURCE_DIR}/src/${name}/*.qrc)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
    add_library(vistrel_${name} STATIC ${sources})
    target_link_libraries(vistrel_${name} PUBLIC vistrel_common)
    foreach(use ${A_USES})
      target_link_libraries(vistrel_${name} PUBLIC vistrel_${use})
    endforeach()
    target_link_libraries(vistrel_${name} PUBLIC ${A_LIBS})
    target_link_libraries(vistrel_all INTERFACE vistrel_${name})

    # The include check runs again whenever a file of the folder changes.
    set(check_sources ${sources})
    list(FILTER check_sources EXCLUDE REGEX "\\.qrc$")
    if(name STREQUAL "app")
      list(APPEND check_sources ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
    endif()
    set(list_file ${CMAKE_BINARY_DIR}/areas/${name}.files)
    string(REPLACE ";" "\n" lines "${check_sources}")
    file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n")
    set(stamp ${CMAKE_BINARY_DIR}/areas/${name}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DAREA=${name} "-DUSES=${A_USES}" -DFILES=${list_file}
        -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp}
        -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
      DEPENDS ${check_sources} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
      COMMENT "Checking what src/${name} includes"
      VERBATIM)
    add_custom_target(vistrel_${name}_includes DEPENDS ${stamp})
    add_dependencies(vistrel_${name} vistrel_${name}_includes)
  endforeach()
endfunction()
