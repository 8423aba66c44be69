// This binary's inline 8-bit coverage counters (fuzz/coverage_counters.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

std::uint8_t* coverage_counters();
std::size_t coverage_counters_size();  // 0 in a binary without coverage

}  // namespace fuzz
