# Decides which built front end the program embeds; included by the asset
# module (src/config/assets) and by frontend/CMakeLists.txt.
#   QUOR_FRONTEND_DIST_DIR      folder handed to the embed generator
#   QUOR_FRONTEND_DIST_DEPENDS  files whose change re-runs the generator
#   QUOR_FRONTEND_DIST_TARGET   target that produces the dist (empty for the fallback)

set(QUOR_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
find_program(QUOR_NPM npm)

if(QUOR_BUILD_FRONTEND AND QUOR_NPM AND EXISTS ${QUOR_FRONTEND_DIR}/node_modules)
  set(QUOR_FRONTEND_USE_NPM ON)
  # Built into the build tree, so two build trees (and a test reading one)
  # never share an output folder.
  set(QUOR_FRONTEND_DIST_DIR ${CMAKE_BINARY_DIR}/frontend/dist)
  set(QUOR_FRONTEND_DIST_STAMP ${CMAKE_BINARY_DIR}/frontend/dist.stamp)
  set(QUOR_FRONTEND_DIST_DEPENDS ${QUOR_FRONTEND_DIST_STAMP})
  set(QUOR_FRONTEND_DIST_TARGET quor_frontend_dist)
else()
  get_property(_quor_frontend_warned GLOBAL PROPERTY QUOR_FRONTEND_WARNED)
  if(QUOR_BUILD_FRONTEND AND NOT _quor_frontend_warned)
    set_property(GLOBAL PROPERTY QUOR_FRONTEND_WARNED ON)
    message(WARNING "npm or frontend/node_modules missing (run scripts/setup): embedding the stand-in page")
  endif()
  set(QUOR_FRONTEND_USE_NPM OFF)
  set(QUOR_FRONTEND_DIST_DIR ${CMAKE_SOURCE_DIR}/tools/embed_assets/fallback)
  file(GLOB_RECURSE QUOR_FRONTEND_DIST_DEPENDS CONFIGURE_DEPENDS ${QUOR_FRONTEND_DIST_DIR}/*)
  set(QUOR_FRONTEND_DIST_TARGET "")
endif()
