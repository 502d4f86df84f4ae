# Writes OUT with the source revision as this build's fingerprint; run at every
# build, it rewrites the file only when the value changes.
execute_process(COMMAND git -C "${SRC}" rev-parse HEAD
  OUTPUT_VARIABLE rev RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT rev MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  # No revision to name: a value of its own for every build.
  string(TIMESTAMP now "%Y-%m-%dT%H:%M:%S.%f" UTC)
  string(SHA1 rev "unversioned build ${now}")
endif()
set(content "// Generated at build time; do not edit.\n#include \"shell/install_fingerprint.hpp\"\n\nnamespace quor::shell {\nstd::string_view build_fingerprint() { return \"${rev}\"; }\n}  // namespace quor::shell\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
