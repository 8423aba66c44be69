#pragma once

// The MIPS32 release 2 encodings the M4K core decodes, each named by its
// mnemonic: the opcode (bits 31..26) and the field each group is told apart by
// (SPECIAL, SPECIAL2, SPECIAL3: the function, bits 5..0; REGIMM: rt; COP0: rs,
// then the function for the CO group; BSHFL: sa).

#include <cstdint>

namespace sim::m4k {

namespace op {
constexpr std::uint32_t kSpecial = 0x00, kRegimm = 0x01, kJ = 0x02, kJal = 0x03, kBeq = 0x04, kBne = 0x05,
                        kBlez = 0x06, kBgtz = 0x07, kAddi = 0x08, kAddiu = 0x09, kSlti = 0x0A, kSltiu = 0x0B,
                        kAndi = 0x0C, kOri = 0x0D, kXori = 0x0E, kLui = 0x0F, kCop0 = 0x10, kCop1 = 0x11,
                        kCop2 = 0x12, kCop1x = 0x13, kBeql = 0x14, kBnel = 0x15, kBlezl = 0x16, kBgtzl = 0x17,
                        kSpecial2 = 0x1C, kSpecial3 = 0x1F, kLb = 0x20, kLh = 0x21, kLwl = 0x22, kLw = 0x23,
                        kLbu = 0x24, kLhu = 0x25, kLwr = 0x26, kSb = 0x28, kSh = 0x29, kSwl = 0x2A, kSw = 0x2B,
                        kSwr = 0x2E, kCache = 0x2F, kLl = 0x30, kLwc1 = 0x31, kLwc2 = 0x32, kPref = 0x33,
                        kLdc1 = 0x35, kLdc2 = 0x36, kSc = 0x38, kSwc1 = 0x39, kSwc2 = 0x3A, kSdc1 = 0x3D,
                        kSdc2 = 0x3E;
}  // namespace op

namespace special_fn {
constexpr std::uint32_t kSll = 0x00, kMovci = 0x01, kSrl = 0x02, kSra = 0x03, kSllv = 0x04, kSrlv = 0x06,
                        kSrav = 0x07, kJr = 0x08, kJalr = 0x09, kMovz = 0x0A, kMovn = 0x0B, kSyscall = 0x0C,
                        kBreak = 0x0D, kSync = 0x0F, kMfhi = 0x10, kMthi = 0x11, kMflo = 0x12, kMtlo = 0x13,
                        kMult = 0x18, kMultu = 0x19, kDiv = 0x1A, kDivu = 0x1B, kAdd = 0x20, kAddu = 0x21,
                        kSub = 0x22, kSubu = 0x23, kAnd = 0x24, kOr = 0x25, kXor = 0x26, kNor = 0x27, kSlt = 0x2A,
                        kSltu = 0x2B, kTge = 0x30, kTgeu = 0x31, kTlt = 0x32, kTltu = 0x33, kTeq = 0x34,
                        kTne = 0x36;
}  // namespace special_fn

namespace regimm_rt {
constexpr std::uint32_t kBltz = 0x00, kBgez = 0x01, kBltzl = 0x02, kBgezl = 0x03, kTgei = 0x08, kTgeiu = 0x09,
                        kTlti = 0x0A, kTltiu = 0x0B, kTeqi = 0x0C, kTnei = 0x0E, kBltzal = 0x10, kBgezal = 0x11,
                        kBltzall = 0x12, kBgezall = 0x13, kSynci = 0x1F;
// rt's bits 3 and 2 are clear in the branches, bit 3 set in the traps.
constexpr std::uint32_t kTrapBits = 0x0C;
}  // namespace regimm_rt

namespace special2_fn {
constexpr std::uint32_t kMadd = 0x00, kMaddu = 0x01, kMul = 0x02, kMsub = 0x04, kMsubu = 0x05, kClz = 0x20,
                        kClo = 0x21, kSdbbp = 0x3F;
}  // namespace special2_fn

namespace special3_fn {
constexpr std::uint32_t kExt = 0x00, kIns = 0x04, kBshfl = 0x20, kRdhwr = 0x3B;
}  // namespace special3_fn

namespace bshfl_sa {
constexpr std::uint32_t kWsbh = 0x02, kSeb = 0x10, kSeh = 0x18;
}  // namespace bshfl_sa

namespace cop0_rs {
constexpr std::uint32_t kMfc0 = 0x00, kMtc0 = 0x04, kRdpgpr = 0x0A, kMfmc0 = 0x0B, kWrpgpr = 0x0E, kCo = 0x10;
}  // namespace cop0_rs

namespace cop0_fn {  // the CO group (rs >= kCo)
constexpr std::uint32_t kEret = 0x18, kWait = 0x20;
}  // namespace cop0_fn

// Encodings the decoders tell apart by one bit.
static_assert((special_fn::kJr ^ special_fn::kJalr) == 1, "jalr is jr with bit 0 set");
static_assert((special_fn::kMfhi ^ special_fn::kMflo) == 2, "mflo is mfhi with bit 1 set");
static_assert((special_fn::kAdd ^ special_fn::kSub) == 2, "sub is add with bit 1 set");

}  // namespace sim::m4k
