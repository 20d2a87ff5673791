# The web build's libraries: built with emscripten into one prefix by scripts/web-deps, found
# here under the names the desktop build gets from its packages, so the targets link the same.
set(ROOFSHOT_WEB_DEPS "${PROJECT_SOURCE_DIR}/build/web/deps" CACHE PATH "Prefix of the libraries scripts/web-deps built")
set(_deps "${ROOFSHOT_WEB_DEPS}")
if(NOT EXISTS "${_deps}/lib/libSDL2.a")
  message(FATAL_ERROR "the web libraries are missing in ${_deps}: run scripts/web-deps first (scripts/web does)")
endif()

function(roofshot_web_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES;DEPENDS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(libs)
  foreach(lib ${ARG_LIBS})
    list(APPEND libs "${_deps}/lib/${lib}")
  endforeach()
  set(includes)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND includes "${_deps}/include${dir}")
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_LINK_LIBRARIES "${libs};${ARG_DEPENDS}")
endfunction()

roofshot_web_library(glm::glm INCLUDES /)
roofshot_web_library(nlohmann_json::nlohmann_json INCLUDES /)
roofshot_web_library(CLI11::CLI11 INCLUDES /)
roofshot_web_library(SQLite::SQLite3 LIBS libsqlite3.a INCLUDES /)
roofshot_web_library(PkgConfig::BULLET LIBS libBulletDynamics.a libBulletCollision.a libLinearMath.a INCLUDES /bullet)
# emscripten puts its own old SDL headers on the system path: SDL2's must come first, as -I.
include_directories(BEFORE "${_deps}/include/SDL2")
roofshot_web_library(SDL2::SDL2 LIBS libSDL2.a INCLUDES /SDL2)
roofshot_web_library(roofshot_freetype LIBS libfreetype.a INCLUDES /freetype2)
roofshot_web_library(SDL2_ttf::SDL2_ttf LIBS libSDL2_ttf.a INCLUDES /SDL2 DEPENDS SDL2::SDL2 roofshot_freetype)
roofshot_web_library(PkgConfig::STB LIBS libstb.a INCLUDES /stb)
# The browser's fetch stands in for libcurl; WebGL 2 for libepoxy.
roofshot_web_library(CURL::libcurl)
roofshot_web_library(PkgConfig::EPOXY)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
