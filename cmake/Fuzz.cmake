# One libFuzzer binary per fuzz/<Name>Fuzz.cpp (fuzz/AIReplyFuzz.cpp -> fuzz_aireply), linked
# with the whole program. Built only with VISTREL_FUZZ=ON and clang; scripts/fuzz runs them.
file(GLOB VISTREL_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzz.cpp)
foreach(source ${VISTREL_FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "Fuzz$" "" name ${name})
  string(TOLOWER ${name} name)
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE vistrel_all)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
