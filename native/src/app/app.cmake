# The application: its generated description, the description thread, the command handler, the
# set-up hook and the shipped program `quillory`.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

# native/app/ and the window icon become the routine build_app_description.
add_executable(quillory_gen_description "${QUILLORY_NATIVE_DIR}/tools/gen_description/gen_description.cpp")
target_link_libraries(quillory_gen_description PRIVATE nlohmann_json::nlohmann_json PkgConfig::GDK_PIXBUF)

set(QUILLORY_DESCRIPTION_INPUTS
  "${QUILLORY_NATIVE_DIR}/app/quillory.conf.json"
  "${QUILLORY_NATIVE_DIR}/app/capabilities/default.json"
  "${QUILLORY_NATIVE_DIR}/app/capabilities/main-window.json"
  "${QUILLORY_NATIVE_DIR}/tools/gen_description/shell_permissions.json")
file(GLOB QUILLORY_ICONS CONFIGURE_DEPENDS "${QUILLORY_NATIVE_DIR}/icons/*")
set(QUILLORY_GENERATED_DESCRIPTION "${CMAKE_CURRENT_BINARY_DIR}/generated/app_description.cpp")
add_custom_command(
  OUTPUT "${QUILLORY_GENERATED_DESCRIPTION}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/generated"
  COMMAND quillory_gen_description
          --native-dir "${QUILLORY_NATIVE_DIR}"
          --config "${QUILLORY_NATIVE_DIR}/app/quillory.conf.json"
          --capability "${QUILLORY_NATIVE_DIR}/app/capabilities/default.json"
          --capability "${QUILLORY_NATIVE_DIR}/app/capabilities/main-window.json"
          --catalogue "${QUILLORY_NATIVE_DIR}/tools/gen_description/shell_permissions.json"
          --out "${QUILLORY_GENERATED_DESCRIPTION}"
  DEPENDS quillory_gen_description ${QUILLORY_DESCRIPTION_INPUTS} ${QUILLORY_ICONS}
  COMMENT "Generating the application description"
  VERBATIM)

add_library(quillory_app STATIC
  "${QUILLORY_GENERATED_DESCRIPTION}"
  "${CMAKE_CURRENT_LIST_DIR}/fatal_report.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/description_thread.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/command_handler.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/run.cpp")
target_include_directories(quillory_app PUBLIC "${QUILLORY_NATIVE_DIR}/src")
target_link_libraries(quillory_app PUBLIC quillory_shell quillory_commands Threads::Threads)
# Its own object: programs that link the library without the pages (the tests) never pull it in.
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/run.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Until the pages have been built into dist/, the program carries the shell's test pages so that
# the rest of the build and its tests still run.
if(EXISTS "${QUILLORY_DIST_DIR}/index.html")
  set(QUILLORY_PROGRAM_PAGES quillory_pages)
else()
  message(WARNING "${QUILLORY_DIST_DIR}/index.html is missing (run `npm run build` in web/): "
                  "quillory is built with the test pages of tests/fixtures/dist-test")
  quillory_pack_pages(quillory_stand_in_pages "${QUILLORY_NATIVE_DIR}/tests/fixtures/dist-test")
  set(QUILLORY_PROGRAM_PAGES quillory_stand_in_pages)
endif()

add_executable(quillory_application "${CMAKE_CURRENT_LIST_DIR}/main.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/allocation_failure.cpp")
target_link_libraries(quillory_application PRIVATE quillory_app ${QUILLORY_PROGRAM_PAGES})
set_target_properties(quillory_application PROPERTIES OUTPUT_NAME quillory-app)

# The program users start: it runs quillory-app, beside it, and starts it again after a crash.
# No toolkit: whatever ends the application cannot end it.
add_library(quillory_supervision STATIC "${CMAKE_CURRENT_LIST_DIR}/supervision.cpp")
target_include_directories(quillory_supervision PUBLIC "${QUILLORY_NATIVE_DIR}/src")
add_executable(quillory "${CMAKE_CURRENT_LIST_DIR}/supervisor.cpp" "${CMAKE_CURRENT_LIST_DIR}/fatal_report.cpp")
target_link_libraries(quillory PRIVATE quillory_supervision)
add_dependencies(quillory quillory_application)
