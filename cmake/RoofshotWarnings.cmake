# The compiler warnings of our code, as an interface target that every library and program built
# in this tree links privately. Being private, they stay out of what the installed libraries hand
# on (a game that uses the SDK keeps its own warning flags), and out of a build that adds this one
# as a sub-project.
add_library(roofshot_warnings INTERFACE)
target_compile_options(roofshot_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${ROOFSHOT_WERROR}>:-Werror>)

# Links the warnings into every target built in `dir` and below. Called once, when the top
# directory is done, so that no target can be added without them.
function(roofshot_link_warnings dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      # What target_link_libraries(PRIVATE) does for a program; a static library would also list
      # it, link-only, in the interface it exports.
      set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES roofshot_warnings)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    roofshot_link_warnings("${subdirectory}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL roofshot_link_warnings "${PROJECT_SOURCE_DIR}")
