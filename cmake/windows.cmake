# The Windows build of the command line and the window. libcurl comes as its CMake package (built
# with Schannel by scripts/build-windows, or MSYS2's); Boost.Regex, nlohmann-json and CLI11 are
# header-only and found as headers; SQLite (a browser's cookie store) is built from Debian's source
# by scripts/build-windows. No OpenSSL or desktop keyring: the platform layer uses the system's own
# cryptography (BCrypt, and the data protection API for the Chromium family's key).
# The window needs Qt 6 for Windows: scripts/build-windows cross-builds it from Debian's qt6-base
# source (static) and passes its prefix.
include(GNUInstallDirs)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL CONFIG QUIET)
if(NOT CURL_FOUND)
  find_package(CURL REQUIRED)
endif()
# HTTP/2 as on Linux where the libcurl is 8.4 or later and carries nghttp2 (scripts/build-windows
# builds it so); an older one, as Debian 12's own, stalls the streams of a busy connection.
set(TAOTU_CURL_HTTP2_MIN 8.4.0)
if(NOT CURL_VERSION_STRING AND CURL_VERSION)
  set(CURL_VERSION_STRING ${CURL_VERSION})
endif()
if(CURL_VERSION_STRING VERSION_GREATER_EQUAL TAOTU_CURL_HTTP2_MIN AND
   (NOT DEFINED CURL_SUPPORTS_HTTP2 OR CURL_SUPPORTS_HTTP2))
  set(TAOTU_HTTP2 ON)
else()
  message(WARNING "libcurl ${CURL_VERSION_STRING} for Windows is older than "
    "${TAOTU_CURL_HTTP2_MIN} or has no HTTP/2: every https transfer speaks HTTP/1.1")
  set(TAOTU_HTTP2 OFF)
endif()

foreach(header boost/regex.hpp nlohmann/json.hpp CLI/CLI.hpp)
  string(MAKE_C_IDENTIFIER ${header} variable)
  find_path(TAOTU_${variable}_DIR ${header} REQUIRED)
endforeach()
add_library(Boost::regex INTERFACE IMPORTED)
target_include_directories(Boost::regex INTERFACE ${TAOTU_boost_regex_hpp_DIR})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${TAOTU_nlohmann_json_hpp_DIR})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${TAOTU_CLI_CLI_hpp_DIR})

set(TAOTU_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
add_library(taotu_warnings INTERFACE)
# GCC 12's -Wrestrict misfires inside libstdc++'s string insertion at -O2 (GCC bug 105329); the
# Linux build, at -O2 with -g, does not reach that path.
target_compile_options(taotu_warnings INTERFACE -Wall -Wextra -Wno-restrict
  $<$<BOOL:${TAOTU_WERROR}>:-Werror>)

if(TAOTU_BUILD_GUI)
  find_package(Qt6 COMPONENTS Widgets Network Test QUIET)
  if(NOT Qt6_FOUND)
    message(WARNING "Qt 6 for Windows not found: the desktop window is not built "
      "(scripts/build-windows builds one)")
    set(TAOTU_BUILD_GUI OFF)
  elseif(NOT QT6_IS_SHARED_LIBS_BUILD)
    # A static Qt links only the plugins named: the Windows window system, the offscreen platform
    # of the tests (-platform offscreen) and the picture readers of the picture panel.
    set(TAOTU_QT_PLUGINS Qt6::QWindowsIntegrationPlugin Qt6::QOffscreenIntegrationPlugin
      Qt6::QJpegPlugin Qt6::QGifPlugin Qt6::QICOPlugin)
  endif()
endif()

foreach(folder IN LISTS TAOTU_CORE_FOLDERS)
  add_subdirectory(${folder})
endforeach()
if(TAOTU_BUILD_GUI)
  add_subdirectory(src/gui)
endif()

if(TAOTU_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_subdirectory(tests/platform)
  if(TAOTU_BUILD_GUI)
    add_subdirectory(tests/gui)
  endif()
endif()
