# The chip build: Debian's mipsel cross compiler for the PIC32MX250F128B's
# M4K core (MIPS32 release 2, no FPU: soft float), against the project's own
# C library headers (runtime/include) instead of the cross C library's.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE CHIP_COMPILER_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(CHIP_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# -g: the ELF carries the debug information GDB shows types, lines and locals
# from (--gdb); the code and the HEX file are the same without it.
set(CHIP_FLAGS "-march=m4k -msoft-float -mno-abicalls -fno-pic -G0 -ffunction-sections -fdata-sections -g")
set(CHIP_FLAGS "${CHIP_FLAGS} -fcallgraph-info=su -nostdinc -isystem ${CHIP_SOURCE_DIR}/runtime/include -isystem ${CHIP_COMPILER_INCLUDE}")
set(CMAKE_C_FLAGS_INIT "${CHIP_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${CHIP_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${CHIP_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -no-pie -Wl,--build-id=none -Wl,--gc-sections")
# The libraries of an image resolve among themselves (the C library's output
# and the firmware's console, soft float for both), in one group.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group")
set(CMAKE_OBJCOPY mipsel-linux-gnu-objcopy CACHE FILEPATH "")
