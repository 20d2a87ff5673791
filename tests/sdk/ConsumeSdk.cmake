# Installs a build's SDK into a fresh prefix and builds and runs the consumer project against it,
# with the build's compiler, build type and sanitizer flags (libraries built with sanitizers link
# only into programs built with them). Run by ctest as `cmake -P`; any failing step fails it.
#   -DBUILD_DIR= -DWORK_DIR= -DCONSUMER_DIR= -DGENERATOR= -DCXX= -DBUILD_TYPE= -DCXX_FLAGS= -DLINK_FLAGS=
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status})")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("installing the SDK" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
run("configuring the consumer" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${build}" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
string(FIND "${output}" "Roofshot package: ${prefix}/" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the consumer found a Roofshot package outside ${prefix}")
endif()
run("building the consumer" ${CMAKE_COMMAND} --build "${build}")
run("running the consumer" "${build}/sdk_consumer")
string(FIND "${output}" "sdk consumer: ok" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the consumer did not report success")
endif()
# The installed copy of a sanitizer build is large; a failed run keeps it to look at.
file(REMOVE_RECURSE "${prefix}")
