# The application's window and its program (included by CMakeLists.txt when
# QV_BUILD_APP is on):
#   qv-muster-gui  src/app and src/gui: application state, UI events, log,
#                  the window's panels
#   qv-muster      src/main.cpp, with the window icon embedded
#
# Run as a script (cmake -DIN=... -DOUT=... -DNAME=... -P gui.cmake) it
# writes the bytes of IN into OUT as the C++ function NAME() returning a
# std::span over them: the step that embeds the icon.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${IN} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  file(WRITE ${OUT}
    "// Generated from ${IN}; edit that file instead.\n"
    "#include <cstdint>\n#include <span>\n\nnamespace qv::muster {\n"
    "namespace {\nconst std::uint8_t kBytes[] = {\n${bytes}\n};\n}  // namespace\n"
    "std::span<const std::uint8_t> ${NAME}() { return kBytes; }\n}  // namespace qv::muster\n")
  return()
endif()

set(qv_muster_icon ${CMAKE_SOURCE_DIR}/assets/mustergate.png)
set(qv_muster_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_gui/app_icon_png.cpp)
add_custom_command(
  OUTPUT ${qv_muster_icon_cpp}
  COMMAND ${CMAKE_COMMAND} -DIN=${qv_muster_icon} -DOUT=${qv_muster_icon_cpp} -DNAME=app_icon_png
          -P ${CMAKE_CURRENT_SOURCE_DIR}/gui.cmake
  DEPENDS ${qv_muster_icon} ${CMAKE_CURRENT_SOURCE_DIR}/gui.cmake
  COMMENT "embedding the window icon")

file(GLOB_RECURSE gui_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/app/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/gui/*.cpp)
add_library(qv-muster-gui STATIC ${gui_sources} ${qv_muster_icon_cpp})
target_include_directories(qv-muster-gui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(qv-muster-gui
  PUBLIC qv-muster-core qv-players qv-ui qv-module qv-config qv_imgui SDL2::SDL2
  PRIVATE fmt::fmt)

add_executable(qv-muster ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(qv-muster PRIVATE qv-muster-gui)
# scripts/run copies the program from here into build/suite/modules/muster/.
set_target_properties(qv-muster PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
if(WIN32)
  # A windowed program: no console opens beside it. Its standard output
  # (--manifest) still reaches a parent that reads it.
  set_target_properties(qv-muster PROPERTIES WIN32_EXECUTABLE TRUE)
endif()

set(gui_test_deps qv-test-headers)
if(TARGET qv-test-support)
  list(APPEND gui_test_deps qv-test-support)
endif()
qv_tests(qv-muster-gui DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui DEPS ${gui_test_deps})
# Every *_gui_test runs the real program from outside. Under Wine, whose
# socket table names no listener's owner, they run qv-muster-wine-probe
# instead: the same program with tests/wine/wine_socket_owners.cpp, which
# reads such listeners as the user's own. It is built only for these tests
# and never goes into the package.
file(GLOB window_gui_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/*_gui_test.cpp)
set(window_test_program qv-muster)
foreach(source IN LISTS window_gui_test_sources)
  get_filename_component(test_name ${source} NAME_WE)
  if(WIN32 AND TARGET qv-muster-gui_${test_name} AND NOT TARGET qv-muster-wine-probe)
    add_executable(qv-muster-wine-probe ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp
                                        ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/wine_socket_owners.cpp)
    target_link_libraries(qv-muster-wine-probe PRIVATE qv-muster-gui qv-test-basic)
    set_target_properties(qv-muster-wine-probe PROPERTIES WIN32_EXECUTABLE TRUE
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/wine-probe)
    set(window_test_program qv-muster-wine-probe)
  endif()
endforeach()
foreach(source IN LISTS window_gui_test_sources)
  get_filename_component(test_name ${source} NAME_WE)
  set(test_target qv-muster-gui_${test_name})
  if(TARGET ${test_target})
    target_compile_definitions(${test_target} PRIVATE QV_MUSTER_EXE="$<TARGET_FILE:${window_test_program}>")
    target_link_libraries(${test_target} PRIVATE PkgConfig::STB)
    if(NOT WIN32)
      target_link_libraries(${test_target} PRIVATE X11)
    endif()
    add_dependencies(${test_target} ${window_test_program})
  endif()
endforeach()
# The updater's window test also runs the shell alone.
if(TARGET qv-muster-gui_shell_gui_test)
  target_compile_definitions(qv-muster-gui_shell_gui_test PRIVATE QV_SHELL_HOST_EXE="$<TARGET_FILE:qv-shell-host>")
  add_dependencies(qv-muster-gui_shell_gui_test qv-shell-host)
endif()
# The self-test runs the real program from outside, without a display.
if(TARGET qv-muster-gui_check_engine_test)
  target_compile_definitions(qv-muster-gui_check_engine_test PRIVATE QV_MUSTER_EXE="$<TARGET_FILE:qv-muster>")
  add_dependencies(qv-muster-gui_check_engine_test qv-muster)
endif()
