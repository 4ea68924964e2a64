# The window shell: platform-neutral core, the GTK/WebKitGTK backend, and the packed-page generator.
#
#   quillory_pack_pages(my_pages "${QUILLORY_DIST_DIR}")                # static library defining
#   target_link_libraries(my_program PRIVATE quillory_shell my_pages)   # packed_pages()
#
# quillory_shell is the shipped backend; quillory_shell_testing is the same code built with mock
# capture devices and console messages on standard output, for test programs only.

add_executable(quillory_pack_pages_tool "${QUILLORY_NATIVE_DIR}/tools/pack_pages/pack_pages.cpp")
target_link_libraries(quillory_pack_pages_tool PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# Packs every file under <dist-dir> into a static library <target>; the build fails when
# <dist-dir>/index.html is missing.
function(quillory_pack_pages target dist_dir)
  get_filename_component(dist "${dist_dir}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_generated")
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${dist}/*")
  add_custom_command(
    OUTPUT "${out}/pages.bin" "${out}/pages.S" "${out}/pages.cpp"
    COMMAND quillory_pack_pages_tool "${dist}" "${out}"
    DEPENDS quillory_pack_pages_tool ${dist_files}
    COMMENT "Packing the pages of ${dist}"
    VERBATIM)
  set_source_files_properties("${out}/pages.S" PROPERTIES OBJECT_DEPENDS "${out}/pages.bin")
  add_library(${target} STATIC EXCLUDE_FROM_ALL "${out}/pages.cpp" "${out}/pages.S")
  target_link_libraries(${target} PUBLIC quillory_shell_core)
endfunction()

add_library(quillory_shell_core STATIC
  "${CMAKE_CURRENT_LIST_DIR}/core/packed_pages.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/core/policy.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/core/access.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/core/call_arguments.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/core/z85.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/core/startup_script.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/core/download_name.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/core/placement.cpp")
target_include_directories(quillory_shell_core PUBLIC "${QUILLORY_NATIVE_DIR}/src")
target_link_libraries(quillory_shell_core PUBLIC PkgConfig::BROTLI nlohmann_json::nlohmann_json)

set(QUILLORY_SHELL_GTK_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/gtk/app.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/page_server.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/bridge.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/builtins.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/windows.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/session.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/downloads.cpp")

foreach(variant quillory_shell quillory_shell_testing)
  add_library(${variant} STATIC ${QUILLORY_SHELL_GTK_SOURCES})
  target_link_libraries(${variant} PUBLIC quillory_shell_core PkgConfig::GTK3 PkgConfig::WEBKIT
                        PkgConfig::GIO)
endforeach()
target_compile_definitions(quillory_shell_testing PRIVATE QUILLORY_SHELL_TEST_BUILD=1)
set_target_properties(quillory_shell_testing PROPERTIES EXCLUDE_FROM_ALL ON)

# The shipped program's pages.
quillory_pack_pages(quillory_pages "${QUILLORY_DIST_DIR}")
