# Helpers shared by the tests that drive real web views: running scripts in a view's page.
add_library(quillory_web_view_driver STATIC "${CMAKE_CURRENT_LIST_DIR}/web_view_driver.cpp")
target_include_directories(quillory_web_view_driver PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(quillory_web_view_driver PUBLIC PkgConfig::WEBKIT)
