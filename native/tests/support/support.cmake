# Helpers shared by the tests that turn the main loop (main_loop.hpp), drive real web views
# (web_view_driver.hpp) and find the shell's web processes (web_processes.hpp).
add_library(quillory_test_main_loop INTERFACE)
target_include_directories(quillory_test_main_loop INTERFACE "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(quillory_test_main_loop INTERFACE PkgConfig::GIO)

add_library(quillory_web_view_driver STATIC "${CMAKE_CURRENT_LIST_DIR}/web_view_driver.cpp")
target_link_libraries(quillory_web_view_driver PUBLIC quillory_test_main_loop PkgConfig::WEBKIT)
