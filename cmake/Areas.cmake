# Folders of src/ built as libraries of their own, bottom up, each with the folders it may
# use. "vistrel_area(NAME USES folder... LIBS target...)" makes the static library
# vistrel_NAME from src/NAME and links it with vistrel_<folder> for each folder it uses.
# A folder still inside vistrel_lib is reached as vistrel_<folder> all the same (an alias of
# vistrel_lib), so a list written today stays right when that folder becomes a library.
#
# vistrel_all links every library: the binary, the tests and the benchmarks use it.

set(VISTREL_LEGACY_FOLDERS platform gfx core capture output annotate hud ai longshot multipick
  overlay overlayopts pin shell settings feedback record)

macro(vistrel_area name)
  list(APPEND VISTREL_AREAS ${name})
  set(VISTREL_AREA_ARGS_${name} ${ARGN})
endmacro()

# Text recognition and translation windows.
vistrel_area(ocr USES platform core capture output)
vistrel_area(translate USES platform core capture output ocr LIBS PkgConfig::ICU)

# The application on top: it installs every feature's hand-offs.
vistrel_area(app USES platform gfx core capture output annotate hud ai longshot multipick
  overlay overlayopts pin shell settings feedback record ocr translate)

function(vistrel_define_areas)
  foreach(folder ${VISTREL_LEGACY_FOLDERS})
    add_library(vistrel_${folder} INTERFACE)
    target_link_libraries(vistrel_${folder} INTERFACE vistrel_lib)
  endforeach()
  add_library(vistrel_all INTERFACE)
  target_link_libraries(vistrel_all INTERFACE vistrel_lib)
  foreach(name ${VISTREL_AREAS})
    cmake_parse_arguments(A "" "" "USES;LIBS" ${VISTREL_AREA_ARGS_${name}})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp
      ${CMAKE_SOURCE_DIR}/src/${name}/*.h ${CMAKE_SOURCE_DIR}/src/${name}/*.qrc)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
    add_library(vistrel_${name} STATIC ${sources})
    target_include_directories(vistrel_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    foreach(use ${A_USES})
      if(NOT use IN_LIST VISTREL_LEGACY_FOLDERS AND NOT use IN_LIST VISTREL_AREAS)
        message(FATAL_ERROR "src/${name} uses ${use}, which is no folder of src/")
      endif()
      target_link_libraries(vistrel_${name} PUBLIC vistrel_${use})
    endforeach()
    target_link_libraries(vistrel_${name} PUBLIC ${A_LIBS})
    target_link_libraries(vistrel_all INTERFACE vistrel_${name})
  endforeach()
endfunction()
