# Each bench/*.cpp is one Google Benchmark program.
find_package(benchmark REQUIRED)
file(GLOB VISTREL_BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${VISTREL_BENCHES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench_${name} ${src})
  target_link_libraries(bench_${name} PRIVATE vistrel_all benchmark::benchmark)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()

# The PNG figures compare against libpng as the tests do.
target_include_directories(bench_png PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The latency figures drive the built program through the end-to-end tests' harness and
# press keys through XTest.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
target_sources(bench_latency PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/VistrelApp.cpp)
target_include_directories(bench_latency PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_latency PRIVATE PkgConfig::XCB_XTEST)
add_dependencies(bench_latency vistrel)

# The scrolling capture runs in the benchmark's own process over a page of the tests'.
target_include_directories(bench_longshot PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The memory figures drive the built program through the end-to-end tests' harness.
target_sources(bench_memory PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e/VistrelApp.cpp)
target_include_directories(bench_memory PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(bench_memory vistrel)

# The recognition figures read the screens that the tests read.
target_compile_definitions(bench_ocr PRIVATE VISTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The main thread's figures paste through the tests' own clipboard reader.
target_include_directories(bench_main_thread PRIVATE ${CMAKE_SOURCE_DIR}/tests)
