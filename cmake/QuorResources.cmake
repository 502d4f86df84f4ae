# The runtime resources beside the executable: resources/node/node (the
# system's Node.js) and resources/runtime/bundle.mjs (the stand-in runtime of
# the tests, which also serves local runs of the app).
find_program(QUOR_NODE_EXECUTABLE node REQUIRED)
set(QUOR_RESOURCES_BUILD_DIR ${CMAKE_BINARY_DIR}/resources)
set(_stand_in ${CMAKE_SOURCE_DIR}/tests/runtime/stand_in/bundle.mjs)
add_custom_command(
  OUTPUT ${QUOR_RESOURCES_BUILD_DIR}/runtime/bundle.mjs ${QUOR_RESOURCES_BUILD_DIR}/node/node
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUOR_RESOURCES_BUILD_DIR}/node ${QUOR_RESOURCES_BUILD_DIR}/runtime
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${QUOR_NODE_EXECUTABLE} ${QUOR_RESOURCES_BUILD_DIR}/node/node
  COMMAND ${CMAKE_COMMAND} -E copy ${_stand_in} ${QUOR_RESOURCES_BUILD_DIR}/runtime/bundle.mjs
  DEPENDS ${_stand_in}
  COMMENT "Placing the runtime resources")
add_custom_target(quor_runtime_resources ALL
  DEPENDS ${QUOR_RESOURCES_BUILD_DIR}/runtime/bundle.mjs ${QUOR_RESOURCES_BUILD_DIR}/node/node)
