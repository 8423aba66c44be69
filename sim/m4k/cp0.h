// CP0 as the M4K core implements it: the register numbers with their
// selects, and the fields of Status and Cause. The core, its owner, the
// debugger, the profiler and the tests all take them from here.
#pragma once

#include <cstdint>

namespace sim::m4k::cp0 {

// Register numbers (mfc0/mtc0 rd); a register at select 0 unless a select
// below says otherwise.
enum Number : int {
  kBadVAddr = 8,
  kCount = 9,     // in the owner's core-timer model
  kCompare = 11,
  kStatus = 12,   // select 1 IntCtl, 2 SRSCtl, 3 SRSMap
  kCause = 13,
  kEpc = 14,
  kPrid = 15,     // select 1 EBase
  kConfig = 16,   // selects 0..3 Config0..Config3
  kErrorEpc = 30,
};
enum Select : int { kIntCtlSelect = 1, kSrsCtlSelect = 2, kSrsMapSelect = 3, kEBaseSelect = 1 };

namespace status {
constexpr std::uint32_t kIE = 1u << 0, kEXL = 1u << 1, kERL = 1u << 2;
constexpr std::uint32_t kIplShift = 10, kIplMask = 0x3Fu << kIplShift;
constexpr std::uint32_t kNMI = 1u << 19, kSR = 1u << 20, kBEV = 1u << 22;
constexpr std::uint32_t kWritable = 0x1840FF17;   // IE EXL ERL UM, IPL/IM, BEV, RP CU0
constexpr std::uint32_t kWriteZero = kNMI | kSR;  // set by the reset that caused them; software only clears them
constexpr std::uint32_t kReset = kBEV | kERL;
}  // namespace status

namespace cause {
constexpr std::uint32_t kExcShift = 2, kExcMask = 0x1Fu << kExcShift;
constexpr std::uint32_t kIp0 = 1u << 8, kIp1 = 1u << 9;  // the software requests (IRQs 1 and 2)
constexpr std::uint32_t kRiplShift = 10, kRiplMask = 0x3Fu << kRiplShift;
constexpr std::uint32_t kIV = 1u << 23, kDC = 1u << 27, kCeShift = 28, kCeMask = 3u << kCeShift;
constexpr std::uint32_t kTI = 1u << 30, kBD = 1u << 31;
constexpr std::uint32_t kWritable = kIV | kDC | kIp0 | kIp1;
}  // namespace cause

constexpr std::uint32_t kIntCtlWritable = 0x1Fu << 5;  // VS
constexpr std::uint32_t kEBaseWritable = 0x3FFFF000;

}  // namespace sim::m4k::cp0
