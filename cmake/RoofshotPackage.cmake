# The SDK: the service libraries and the engine layer they run on, for other games.
#
#   roofshot::<target>   every library's name, for this build and for a game that builds this
#                        project as a sub-project (the plain names keep working here)
#   cmake --install      the SDK's static libraries, their headers and the CMake package
#                        `Roofshot` (lib/cmake/Roofshot), whose targets carry the same names:
#
#     find_package(Roofshot 0.1 REQUIRED)
#     target_link_libraries(mygame PRIVATE roofshot::stats roofshot::navigation)
#
# tests/sdk builds such a game against an installed copy.
set(ROOFSHOT_PLATFORM_LAYERS core content input motion physics graphics ui os audio)
set(ROOFSHOT_SDK_TARGETS foundation stats navigation service_client platform)
foreach(layer IN LISTS ROOFSHOT_PLATFORM_LAYERS)
  list(APPEND ROOFSHOT_SDK_TARGETS platform_${layer})
endforeach()

foreach(target IN LISTS ROOFSHOT_SDK_TARGETS ITEMS render_window render_gl render game app_lib tracker_lib)
  if(TARGET ${target})
    add_library(roofshot::${target} ALIAS ${target})
  endif()
endforeach()

# The browser build is a program only.
if(EMSCRIPTEN)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(ROOFSHOT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Roofshot)

install(TARGETS ${ROOFSHOT_SDK_TARGETS} EXPORT RoofshotTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Every library's public headers, side by side: include/foundation/..., include/platform/core/...
foreach(dir foundation stats navigation service_client platform)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()
foreach(layer IN LISTS ROOFSHOT_PLATFORM_LAYERS)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${layer}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

install(EXPORT RoofshotTargets NAMESPACE roofshot:: FILE RoofshotTargets.cmake DESTINATION ${ROOFSHOT_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/RoofshotConfig.cmake.in
  ${PROJECT_BINARY_DIR}/RoofshotConfig.cmake INSTALL_DESTINATION ${ROOFSHOT_CMAKE_DIR})
# 0.x: a new minor version may change the interfaces.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/RoofshotConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/RoofshotConfig.cmake ${PROJECT_BINARY_DIR}/RoofshotConfigVersion.cmake
  DESTINATION ${ROOFSHOT_CMAKE_DIR})
