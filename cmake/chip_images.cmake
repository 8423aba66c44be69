# The chip images, built from the host build: the end-to-end tests and the
# image benchmark run them on the emulated core, so the host build makes them
# with the chip preset in its own build directory, configuring it the first
# time, afresh when the toolchain file changed (its compiler flags reach only
# a new cache), and anew when make configured it (scripts/configure-preset.sh).
#   cmake -DSOURCE_DIR=... -DPRESET=... -DBUILD_DIR=... -P cmake/chip_images.cmake
if(EXISTS ${BUILD_DIR}/CMakeCache.txt AND ${SOURCE_DIR}/cmake/mipsel-chip.cmake IS_NEWER_THAN ${BUILD_DIR}/CMakeCache.txt)
  file(REMOVE ${BUILD_DIR}/CMakeCache.txt)
endif()
if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt OR NOT EXISTS ${BUILD_DIR}/build.ninja)
  execute_process(COMMAND ${SOURCE_DIR}/scripts/configure-preset.sh ${PRESET}
                  WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_QUIET RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "chip images: configuring the ${PRESET} preset failed")
  endif()
endif()
# A build of its own, not a part of the host build's: its jobs are its own.
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(jobs GREATER 8)
  set(jobs 8)  # a shared machine
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
                        ${CMAKE_COMMAND} --build --preset ${PRESET} -j ${jobs}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "chip images: building the ${PRESET} preset failed")
endif()
