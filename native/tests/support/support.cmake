# Helpers shared by the tests that turn the main loop (main_loop.hpp), drive real web views
# (web_view_driver.hpp) and find the shell's web processes (web_processes.hpp).
add_library(quillory_test_main_loop INTERFACE)
target_include_directories(quillory_test_main_loop INTERFACE "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(quillory_test_main_loop INTERFACE PkgConfig::GIO)

# Each test that opens windows and web views (a WebKit process tree of its own) takes this many of
# ctest's -j slots, so that only a few such trees share the cores; native/test.sh sets it from the
# cores and the build variant.
set(QUILLORY_GUI_TEST_PROCESSORS 1 CACHE STRING "ctest -j slots taken by each test with web views")
# Listing a test program's tests is part of the build: on a busy machine, under the sanitizers, it
# can take far longer than CMake's default of 5 s.
set(QUILLORY_TEST_LISTING_TIMEOUT 600)

add_library(quillory_web_view_driver STATIC "${CMAKE_CURRENT_LIST_DIR}/web_view_driver.cpp")
target_link_libraries(quillory_web_view_driver PUBLIC quillory_test_main_loop PkgConfig::WEBKIT)
