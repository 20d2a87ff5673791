# Emscripten toolchain with the web libraries' prefix (scripts/web-deps) as the only place
# libraries, headers, CMake packages and pkg-config files are found: the host's /usr never is.
# The prefix: -DROOFSHOT_WEB_DEPS=..., else $ROOFSHOT_WEB_DEPS, else build/web/deps of this checkout.
if(NOT ROOFSHOT_WEB_DEPS)
  if(DEFINED ENV{ROOFSHOT_WEB_DEPS})
    set(ROOFSHOT_WEB_DEPS "$ENV{ROOFSHOT_WEB_DEPS}")
  else()
    get_filename_component(ROOFSHOT_WEB_DEPS "${CMAKE_CURRENT_LIST_DIR}/../../build/web/deps" ABSOLUTE)
  endif()
endif()
# try_compile projects read this file again: hand them the prefix too
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ROOFSHOT_WEB_DEPS)

if(NOT EMSCRIPTEN_ROOT_PATH)
  set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten)
endif()
include("${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")

# first: emscripten's sysroot has an SDL2 package of its own that only names its (absent) port
list(PREPEND CMAKE_FIND_ROOT_PATH "${ROOFSHOT_WEB_DEPS}")
# pkg-config (Bullet, stb) reads only the prefix's .pc files
set(ENV{PKG_CONFIG_LIBDIR} "${ROOFSHOT_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
