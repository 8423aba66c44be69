# The simulator's sources by layer, one list for every build that compiles
# them: the host build (sim/CMakeLists.txt), the web page's
# (sim/web/CMakeLists.txt) and the fuzz build's (fuzz/CMakeLists.txt).
set(SIM_DIR ${CMAKE_CURRENT_LIST_DIR})
# The board and its models: clock and bus, the chip's peripherals, the
# board's devices, probes and the native back end.
file(GLOB SIM_SOURCES CONFIGURE_DEPENDS
  ${SIM_DIR}/*.cpp
  ${SIM_DIR}/engine/*.cpp
  ${SIM_DIR}/peripherals/*.cpp
  ${SIM_DIR}/devices/*.cpp
  ${SIM_DIR}/probes/*.cpp
  ${SIM_DIR}/native/*.cpp)
# The emulated M4K core, on the same models.
file(GLOB M4K_SOURCES CONFIGURE_DEPENDS ${SIM_DIR}/m4k/*.cpp)
# The chip image on the emulated core.
file(GLOB EMULATED_SOURCES CONFIGURE_DEPENDS ${SIM_DIR}/emulated/*.cpp)
