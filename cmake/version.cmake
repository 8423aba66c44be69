# Writes OUTPUT (a C++ source) with the project's VERSION and the git
# description of SOURCE_DIR; run at every build, it rewrites the file only when
# one of them changed, so nothing else is rebuilt for nothing.
execute_process(
  COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --tags
  OUTPUT_VARIABLE description OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR description STREQUAL "")
  set(description "unknown (not a git checkout)")
endif()
set(content "#include \"sim/runner/project_version.h\"\n\
const char sim::runner::kProjectVersion[] = \"${VERSION}\";\n\
const char sim::runner::kGitDescription[] = \"${description}\";\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
