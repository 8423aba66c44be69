# Compile-only build of the firmware for the PIC32MX250F128B's M4K core.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CHIP_FLAGS "-march=m4k -msoft-float -mno-abicalls -fno-pic -G0 -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${CHIP_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${CHIP_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
