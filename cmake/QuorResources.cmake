# The runtime resources beside the executable: resources/node/node (the
# system's Node.js) and resources/runtime/ (the stand-in runtime of the tests,
# bundle.mjs with its sample world, which also serves local runs of the app).
find_program(QUOR_NODE_EXECUTABLE node REQUIRED)
set(QUOR_RESOURCES_BUILD_DIR ${CMAKE_BINARY_DIR}/resources)
set(_stand_in_dir ${CMAKE_SOURCE_DIR}/tests/runtime/stand_in)
file(GLOB_RECURSE _stand_in_files CONFIGURE_DEPENDS ${_stand_in_dir}/*)
# The folder is placed afresh each time, so a removed world module never
# lingers in the build; its own tests stay behind.
set(_stand_in_stamp ${QUOR_RESOURCES_BUILD_DIR}/runtime.stamp)
add_custom_command(
  OUTPUT ${_stand_in_stamp} ${QUOR_RESOURCES_BUILD_DIR}/runtime/bundle.mjs ${QUOR_RESOURCES_BUILD_DIR}/node/node
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUOR_RESOURCES_BUILD_DIR}/node
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${QUOR_NODE_EXECUTABLE} ${QUOR_RESOURCES_BUILD_DIR}/node/node
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUOR_RESOURCES_BUILD_DIR}/runtime
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${_stand_in_dir} ${QUOR_RESOURCES_BUILD_DIR}/runtime
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUOR_RESOURCES_BUILD_DIR}/runtime/tests
  COMMAND ${CMAKE_COMMAND} -E touch ${_stand_in_stamp}
  DEPENDS ${_stand_in_files}
  COMMENT "Placing the runtime resources")
add_custom_target(quor_runtime_resources ALL DEPENDS ${_stand_in_stamp})
