# Third-party dependencies, all from Debian packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 EXACT REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
if(QUOR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# pkg-config imported targets are created lazily, so a module only pulls what it uses.
macro(quor_pkg target)
  if(NOT TARGET PkgConfig::${target})
    pkg_check_modules(${target} REQUIRED IMPORTED_TARGET ${ARGN})
  endif()
endmacro()
