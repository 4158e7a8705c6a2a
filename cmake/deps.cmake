# Every third-party library the project links, as imported targets.
# On Linux they are Debian packages installed by scripts/install-deps. In the
# Windows cross-build (cmake/mingw-w64.cmake) they are the static archives
# of the prefix that scripts/build-windows builds, found by the same calls:
# the toolchain file roots every search and pkg-config in that prefix.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(tl-expected REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
if(QV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# Only the tests' stand-ins (tests/support) use OpenSSL; the program's TLS is
# libcurl's (OpenSSL on Linux, Schannel on Windows).
if(WIN32)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(OpenSSL REQUIRED)

if(WIN32)
  # The system libraries that the static archives and our platform layer
  # call into, at the end of every program's link line (after the archives
  # that need them).
  foreach(lang C CXX)
    string(APPEND CMAKE_${lang}_STANDARD_LIBRARIES " -lws2_32 -lmswsock -lcrypt32 -lbcrypt -liphlpapi -lsecur32 -limm32")
  endforeach()
  # Our programs keep their own main(): SDL's main wrapper is not used.
  add_compile_definitions(SDL_MAIN_HANDLED)
endif()

if(QV_BUILD_APP)
  find_package(SDL2 REQUIRED)
  find_package(OpenGL REQUIRED)
  if(WIN32)
    # The prefix holds SDL2 only as a static archive; its package names
    # that SDL2::SDL2 too.
    get_filename_component(qv_imgui_include ${QV_WINDOWS_PREFIX}/include/imgui ABSOLUTE)
  else()
    set(qv_imgui_include /usr/include/imgui)
  endif()
  # Debian's libimgui.a (and the prefix's, built the same way) carries the
  # SDL2 and OpenGL3 backends and links with libstb.
  # Imported with stb as its own dependency, so that stb is linked after it
  # even when another library (the screen images) linked stb first.
  find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
  add_library(qv_imgui_archive UNKNOWN IMPORTED)
  set_target_properties(qv_imgui_archive PROPERTIES IMPORTED_LOCATION ${IMGUI_LIBRARY}
                        INTERFACE_LINK_LIBRARIES PkgConfig::STB)
  add_library(qv_imgui INTERFACE)
  target_include_directories(qv_imgui SYSTEM INTERFACE ${qv_imgui_include} ${qv_imgui_include}/backends)
  target_link_libraries(qv_imgui INTERFACE qv_imgui_archive PkgConfig::STB SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
  if(WIN32)
    # Dear ImGui's default clipboard and input-method functions.
    target_link_libraries(qv_imgui INTERFACE imm32 user32)
  endif()
endif()
