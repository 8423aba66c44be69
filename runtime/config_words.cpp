// The device configuration words, placed by the linker script in the last 16
// bytes of boot flash (DEVCFG3 first, at the lowest address).
#include <cstdint>

#include "board/config_words.h"

extern "C" const std::uint32_t chip_config_words[4];
[[gnu::used, gnu::section(".config_words")]] const std::uint32_t chip_config_words[4] = {
    board::config::kWords[0], board::config::kWords[1], board::config::kWords[2], board::config::kWords[3]};
