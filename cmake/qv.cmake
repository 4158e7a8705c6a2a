# Project conventions as CMake functions.
#
# qv_library(name DEPS ...)
#   A static library from src/**/*.cpp with public headers in include/.
#   Every scripts/*.js beside it is embedded (see qv_embed_scripts), and
#   every tests/*_test.cpp becomes a test program (see qv_tests). The other
#   platform's files are left out (see qv_platform_sources).
#
# Test labels come from the file name: *_browser_test.cpp -> browser (built
# on Linux only: the tier drives Debian's chromium),
# *_gui_test.cpp -> gui, any other *_test.cpp -> unit. *_concurrency_test.cpp
# is unit too and is also labelled concurrency: scripts/test runs those again
# under ThreadSanitizer (their targets are listed in concurrency_tests.txt).

set(QV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

# Embeds each .js file as `inline constexpr std::string_view <stem>_js` in
# the generated header "embedded/<stem>_js.hpp" on the target's include path.
function(qv_embed_scripts target)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded_${target})
  set(headers "")
  foreach(js IN LISTS ARGN)
    get_filename_component(stem ${js} NAME_WE)
    set(header ${out_dir}/embedded/${stem}_js.hpp)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -DIN=${js} -DOUT=${header} -DNAME=${stem}_js -P ${QV_EMBED_SCRIPT}
      DEPENDS ${js} ${QV_EMBED_SCRIPT}
      COMMENT "embedding ${stem}.js")
    list(APPEND headers ${header})
  endforeach()
  if(headers)
    add_custom_target(${target}_embedded DEPENDS ${headers})
    add_dependencies(${target} ${target}_embedded)
    target_include_directories(${target} PUBLIC ${out_dir})
  endif()
endfunction()

# qv_tests(target [DIR folder] [DEPS ...]): one test program per
# <folder>/*_test.cpp (folder defaults to tests/), each linked with the
# target, DEPS and every other .cpp of that folder (shared fixtures).
function(qv_tests target)
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  file(GLOB test_helpers CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  list(REMOVE_ITEM test_helpers ${test_sources})
  qv_platform_sources(test_sources ${test_sources})
  qv_platform_sources(test_helpers ${test_helpers})
  foreach(src IN LISTS test_sources)
    get_filename_component(stem ${src} NAME_WE)
    # The browser tier drives Debian's chromium: Linux only.
    if(WIN32 AND stem MATCHES "_browser_test$")
      continue()
    endif()
    set(exe ${target}_${stem})
    add_executable(${exe} ${src} ${test_helpers})
    target_link_libraries(${exe} PRIVATE ${target} ${T_DEPS} GTest::gmock GTest::gtest_main)
    target_include_directories(${exe} PRIVATE ${T_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src)
    if(stem MATCHES "_browser_test$")
      set(label browser)
    elseif(stem MATCHES "_gui_test$")
      set(label gui)
    elseif(stem MATCHES "_concurrency_test$")
      set(label "unit;concurrency")
      set_property(GLOBAL APPEND PROPERTY QV_CONCURRENCY_TESTS ${exe})
    else()
      set(label unit)
    endif()
    add_test(NAME ${exe} COMMAND ${exe})
    # Under Wine (scripts/test-windows) a program that hangs must not hold
    # the tier for long: 180 s is several times the slowest one there.
    if(WIN32)
      set(timeout 180)
    else()
      set(timeout 600)
    endif()
    set_tests_properties(${exe} PROPERTIES LABELS "${label}" TIMEOUT ${timeout})
    if(label STREQUAL "gui")
      # Window tests share one X display: one at a time, so no program sees
      # another's windows, selections or input.
      set_tests_properties(${exe} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()

# qv_platform_sources(out_var sources...): the sources without the other
# platform's files. A file named posix_*.cpp or x11_*.cpp is built only
# off Windows, one named win32_*.cpp only on Windows.
function(qv_platform_sources out)
  set(kept "")
  foreach(src IN LISTS ARGN)
    get_filename_component(file ${src} NAME)
    if(WIN32 AND file MATCHES "^(posix|x11)_")
      continue()
    elseif(NOT WIN32 AND file MATCHES "^win32_")
      continue()
    endif()
    list(APPEND kept ${src})
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(qv_library name)
  cmake_parse_arguments(L "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  qv_platform_sources(sources ${sources})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/*.js)
  if(scripts)
    qv_embed_scripts(${name} ${scripts})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    qv_tests(${name} DEPS ${L_TEST_DEPS})
  endif()
endfunction()
