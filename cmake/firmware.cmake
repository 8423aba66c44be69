# Helpers shared by the module CMakeLists.
#
# link_time_optimized(TARGET)
#   An executable whose speed matters: linked with link-time optimization when
#   BOARD_LTO is on (the top-level CMakeLists says how).
function(link_time_optimized target)
  set_target_properties(${target} PROPERTIES BOARD_LINK_TIME_OPTIMIZED ON)
endfunction()
#
# firmware_module(NAME SOURCES ... [DEFINES ...] [LIBS ...])
#   A firmware library: freestanding C++ (no exceptions, no RTTI), a static
#   library built against the simulated board on the host and by the cross
#   compiler for the chip.
function(firmware_module name)
  cmake_parse_arguments(FM "" "" "SOURCES;DEFINES;LIBS" ${ARGN})
  add_library(${name} STATIC ${FM_SOURCES})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(FM_DEFINES)
    target_compile_definitions(${name} PUBLIC ${FM_DEFINES})
  endif()
  target_link_libraries(${name} PUBLIC ${FM_LIBS})
endfunction()

# firmware_program(NAME MAIN source [SOURCES ...] LIBS ... [FEATURES display keypad] [DOWNLOAD header])
#   One of the firmware programs. For the chip it is linked into an image
#   (runtime/CMakeLists.txt: chip_image). On the host the main module's `main` becomes
#   the firmware entry point that the host runner calls; the object of the main
#   module is kept as a library of its own (NAME_main) so it can be linked anew.
#   FEATURES names the devices the program's board carries; the runner offers
#   the options and menu items that need them only where they are declared.
#   DOWNLOAD names the program's header of console_download:: facts (command,
#   end, capacity) for a program that takes a file as one download.
function(firmware_program name)
  cmake_parse_arguments(FP "" "MAIN;DOWNLOAD" "SOURCES;LIBS;FEATURES" ${ARGN})
  if(CHIP_CHECK)
    add_library(${name}_main OBJECT ${FP_MAIN} ${FP_SOURCES})
    target_compile_options(${name}_main PRIVATE -fno-exceptions -fno-rtti)
    target_link_libraries(${name}_main PUBLIC ${FP_LIBS})
    chip_image(${name} ${name}_main)
    return()
  endif()
  add_library(${name}_main OBJECT ${FP_MAIN} ${FP_SOURCES})
  target_compile_options(${name}_main PRIVATE -fno-exceptions -fno-rtti)
  set_source_files_properties(${FP_MAIN} TARGET_DIRECTORY ${name}_main
    PROPERTIES COMPILE_DEFINITIONS "main=firmware_main")
  target_link_libraries(${name}_main PUBLIC ${FP_LIBS})
  set(FP_HAS_DISPLAY false)
  set(FP_HAS_KEYPAD false)
  if(display IN_LIST FP_FEATURES)
    set(FP_HAS_DISPLAY true)
  endif()
  if(keypad IN_LIST FP_FEATURES)
    set(FP_HAS_KEYPAD true)
  endif()
  set(traits ${CMAKE_CURRENT_BINARY_DIR}/${name}_traits.cpp)
  set(FP_DOWNLOAD_CODE "")
  set(FP_DOWNLOAD_POINTER nullptr)
  if(FP_DOWNLOAD)
    set(FP_DOWNLOAD_CODE "#include \"${FP_DOWNLOAD}\"\nstatic constexpr sim::runner::Download kDownload{console_download::kCommand, console_download::kEnd, console_download::kCapacity};\n")
    set(FP_DOWNLOAD_POINTER &kDownload)
  endif()
  file(CONFIGURE OUTPUT ${traits} CONTENT
    "#include \"sim/runner/program.h\"\n${FP_DOWNLOAD_CODE}const sim::runner::ProgramTraits sim::runner::kProgramTraits{\"${name}\", ${FP_HAS_DISPLAY}, ${FP_HAS_KEYPAD}, false, ${FP_DOWNLOAD_POINTER}};\n")
  add_executable(${name} $<TARGET_OBJECTS:${name}_main> ${traits} $<TARGET_OBJECTS:runner_main>)
  target_link_libraries(${name} PRIVATE ${FP_LIBS} sim_runner)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  link_time_optimized(${name})
endfunction()
