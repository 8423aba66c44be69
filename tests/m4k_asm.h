// A small MIPS32r2 encoder for the core's tests, fuzz target and benchmark:
// instruction words built from their fields, so a fixture reads like the
// assembly it stands for.
#pragma once

#include <cstdint>

namespace m4k_asm {

using Word = std::uint32_t;

// Register numbers by their ABI names.
enum Reg : Word {
  // The position is the register number, so the order must stay: s0 is 16, t8 is 24 and ra is 31.
  zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
  s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra
};

// Only sa and funct are masked; a larger op, rs, rt or rd would spill into the neighbouring field.
// For example, addu(v0, a0, a1) gives 0x00851021.
constexpr Word r_type(Word op, Word rs, Word rt, Word rd, Word sa, Word funct) {
  return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | ((sa & 31) << 6) | (funct & 63);
}
// The mask keeps a negative immediate out of the register fields: addiu(sp, sp, -8) gives
// 0x27BDFFF8. Values wider than 16 bits are cut silently.
constexpr Word i_type(Word op, Word rs, Word rt, std::int32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (static_cast<Word>(imm) & 0xFFFF);
}
// Takes rd first, as assembly does, and reorders for r_type, which wants rs, rt, rd.
constexpr Word special(Word funct, Word rd, Word rs, Word rt, Word sa = 0) { return r_type(0, rs, rt, rd, sa, funct); }

constexpr Word nop() { return 0; }
constexpr Word ehb() { return r_type(0, 0, 0, 0, 3, 0); }
constexpr Word sll(Word rd, Word rt, Word sa) { return special(0x00, rd, 0, rt, sa); }
constexpr Word srl(Word rd, Word rt, Word sa) { return special(0x02, rd, 0, rt, sa); }
constexpr Word addu(Word rd, Word rs, Word rt) { return special(0x21, rd, rs, rt); }
constexpr Word add(Word rd, Word rs, Word rt) { return special(0x20, rd, rs, rt); }
constexpr Word sub(Word rd, Word rs, Word rt) { return special(0x22, rd, rs, rt); }
constexpr Word or_(Word rd, Word rs, Word rt) { return special(0x25, rd, rs, rt); }
// No delay slot is added here or for the other jumps and branches; the caller must place the
// instruction that follows.
constexpr Word jr(Word rs) { return special(0x08, 0, rs, 0); }
constexpr Word jalr(Word rd, Word rs) { return special(0x09, rd, rs, 0); }
constexpr Word syscall() { return 0x0000000C; }
constexpr Word break_() { return 0x0000000D; }
constexpr Word teq(Word rs, Word rt) { return special(0x34, 0, rs, rt); }
constexpr Word mult(Word rs, Word rt) { return special(0x18, 0, rs, rt); }
// The quotient goes to LO and the remainder to HI, to be fetched with mflo and mfhi.
constexpr Word div(Word rs, Word rt) { return special(0x1A, 0, rs, rt); }
constexpr Word divu(Word rs, Word rt) { return special(0x1B, 0, rs, rt); }
constexpr Word mflo(Word rd) { return special(0x12, rd, 0, 0); }
constexpr Word mfhi(Word rd) { return special(0x10, rd, 0, 0); }

constexpr Word addiu(Word rt, Word rs, std::int32_t imm) { return i_type(0x09, rs, rt, imm); }
constexpr Word addi(Word rt, Word rs, std::int32_t imm) { return i_type(0x08, rs, rt, imm); }
// The immediate is unsigned because the CPU zero-extends it, whereas addiu sign-extends its own.
constexpr Word andi(Word rt, Word rs, Word imm) { return i_type(0x0C, rs, rt, static_cast<std::int32_t>(imm)); }
constexpr Word ori(Word rt, Word rs, Word imm) { return i_type(0x0D, rs, rt, static_cast<std::int32_t>(imm)); }
constexpr Word lui(Word rt, Word imm) { return i_type(0x0F, 0, rt, static_cast<std::int32_t>(imm)); }
// The distance counts instructions from the delay slot, so 0 reaches the slot and -1 the branch
// itself.
constexpr Word beq(Word rs, Word rt, std::int32_t words) { return i_type(0x04, rs, rt, words); }
constexpr Word bne(Word rs, Word rt, std::int32_t words) { return i_type(0x05, rs, rt, words); }
constexpr Word beql(Word rs, Word rt, std::int32_t words) { return i_type(0x14, rs, rt, words); }
constexpr Word b(std::int32_t words) { return beq(0, 0, words); }
constexpr Word lw(Word rt, std::int32_t off, Word base) { return i_type(0x23, base, rt, off); }
constexpr Word lh(Word rt, std::int32_t off, Word base) { return i_type(0x21, base, rt, off); }
constexpr Word lbu(Word rt, std::int32_t off, Word base) { return i_type(0x24, base, rt, off); }
constexpr Word sw(Word rt, std::int32_t off, Word base) { return i_type(0x2B, base, rt, off); }
constexpr Word sh(Word rt, std::int32_t off, Word base) { return i_type(0x29, base, rt, off); }
constexpr Word sb(Word rt, std::int32_t off, Word base) { return i_type(0x28, base, rt, off); }
constexpr Word ll(Word rt, std::int32_t off, Word base) { return i_type(0x30, base, rt, off); }
// Overwrites rt with 1 on success or 0 on failure, so the stored value is lost from the register.
constexpr Word sc(Word rt, std::int32_t off, Word base) { return i_type(0x38, base, rt, off); }
// Takes a byte address but keeps only bits 2 to 27; the CPU takes the top four from the delay
// slot's address. j(0x9D000100) gives 0x0B400040.
constexpr Word j(Word target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr Word jal(Word target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }

constexpr Word mul(Word rd, Word rs, Word rt) { return r_type(0x1C, rs, rt, rd, 0, 0x02); }
constexpr Word sdbbp() { return r_type(0x1C, 0, 0, 0, 0, 0x3F); }
// The rd field carries size - 1, so size must be at least 1; a size of 0 would wrap and flood the
// upper fields.
constexpr Word ext(Word rt, Word rs, Word pos, Word size) { return r_type(0x1F, rs, rt, size - 1, pos, 0x00); }
// Here the rd field holds the top bit's position instead: pos 8 and size 4 give 11, where ext
// would have 3.
constexpr Word ins(Word rt, Word rs, Word pos, Word size) { return r_type(0x1F, rs, rt, pos + size - 1, pos, 0x04); }

// CP0
constexpr Word mfc0(Word rt, Word rd, Word sel = 0) { return (0x10u << 26) | (rt << 16) | (rd << 11) | (sel & 7); }
constexpr Word mtc0(Word rt, Word rd, Word sel = 0) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11) | (sel & 7); }
// Register 12 is Status, whose old value lands in rt; ei differs only in bit 5.
constexpr Word di(Word rt = 0) { return (0x10u << 26) | (0x0Bu << 21) | (rt << 16) | (12u << 11); }
constexpr Word ei(Word rt = 0) { return di(rt) | 0x20; }
constexpr Word eret() { return 0x42000018; }
constexpr Word wait() { return 0x42000020; }
// Reads rt from the previous shadow register set into rd of the current one.
constexpr Word rdpgpr(Word rd, Word rt) { return (0x10u << 26) | (0x0Au << 21) | (rt << 16) | (rd << 11); }

}  // namespace m4k_asm
