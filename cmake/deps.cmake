# Every third-party library the project links, as imported targets.
# All of them are Debian packages installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(tl-expected REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)

if(QV_BUILD_APP)
  find_package(SDL2 REQUIRED)
  find_package(OpenGL REQUIRED)
  # Debian's libimgui.a carries the SDL2 and OpenGL3 backends and links with libstb.
  # Imported with stb as its own dependency, so that stb is linked after it
  # even when another library (the screen images) linked stb first.
  find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
  add_library(qv_imgui_archive UNKNOWN IMPORTED)
  set_target_properties(qv_imgui_archive PROPERTIES IMPORTED_LOCATION ${IMGUI_LIBRARY}
                        INTERFACE_LINK_LIBRARIES PkgConfig::STB)
  add_library(qv_imgui INTERFACE)
  target_include_directories(qv_imgui SYSTEM INTERFACE /usr/include/imgui /usr/include/imgui/backends)
  target_link_libraries(qv_imgui INTERFACE qv_imgui_archive PkgConfig::STB SDL2::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
endif()
