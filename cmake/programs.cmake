# The firmware programs, each a firmware_program() of apps/: the one list the
# build, the tests, the scripts and the web page read. Run as a script
# (cmake -P cmake/programs.cmake, or scripts/programs.sh) it prints them, one
# a line.
set(FIRMWARE_PROGRAMS basic_console basic_console_early sched_demo sched_bench)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(program ${FIRMWARE_PROGRAMS})
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${program})
  endforeach()
endif()
