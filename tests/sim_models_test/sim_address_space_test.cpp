// Raw memory (peek, poke, DMA), the bus matrix and the system registers.
#include <gtest/gtest.h>

#include "board/board.h"
#include "board/config_words.h"
#include "board/sfr.h"
#include "sim/board.h"

namespace {

TEST(AddressSpace, RamRoundTripThroughEitherSegment) {
  sim::Board b;
  board::mem_write8(0xA0000100, 0x5A);
  board::mem_write16(0x80000202, 0xBEEF);
  EXPECT_EQ(board::mem_read8(0x80000100), 0x5A);  // KSEG0 and KSEG1 are one RAM
  EXPECT_EQ(board::mem_read8(0xA0000202), 0xEF);  // little-endian
  EXPECT_EQ(board::mem_read8(0xA0000203), 0xBE);
  EXPECT_EQ(board::mem_read8(0xA0007FFF), 0x00);  // zero at reset
  EXPECT_EQ(b.diag.total(), 0);
}

TEST(AddressSpace, HalfWordPokeToLatasetDrivesRa0High) {
  sim::Board b;
  ANSELACLR = BIT(0);
  TRISACLR = BIT(0);
  board::mem_write16(LATASET.addr, 1);
  EXPECT_TRUE(b.pins.level(sim::RA(0)));
  EXPECT_EQ(LATA.read(), 1u);
  board::mem_write16(LATAINV.addr + 2, 0xFFFF);  // upper lane of INV: no pin there
  EXPECT_EQ(LATA.read(), 1u);
}

TEST(AddressSpace, NarrowRegisterAccessUsesByteLanes) {
  sim::Board b;
  const std::uint8_t devid[] = {0x53, 0x00, 0xD0, 0x04};
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(board::mem_read8(DEVID.addr + i), devid[i]);
  board::mem_write8(PR2.addr + 1, 0x12);  // merged into the reset value 0xFFFF
  EXPECT_EQ(PR2.read(), 0x12FFu);
  board::mem_write16(PR2.addr, 0x0190);
  EXPECT_EQ(PR2.read(), 0x0190u);
  // Pin-select registers sit 4 bytes apart without aliases: RPB10R at +4 of a
  // 16-byte slot is a register of its own, written by merging.
  board::mem_write8(RPB10R.addr, PPS_OUT_U2TX);
  EXPECT_EQ(RPB10R.read(), PPS_OUT_U2TX);
}

TEST(AddressSpace, FlashReadsErasedAndConfigWordsAndDropsWrites) {
  sim::Board b;
  EXPECT_EQ(board::mem_read8(0x9D000000), 0xFF);
  EXPECT_EQ(board::mem_read8(0xBFC00000), 0xFF);
  EXPECT_EQ(b.memory.read32(board::config::kDevcfg1Addr & 0x1FFFFFFF), board::config::kDevcfg1);
  EXPECT_EQ(b.memory.read32(board::config::kDevcfg0Addr & 0x1FFFFFFF), board::config::kDevcfg0);
  EXPECT_EQ(board::mem_read8(board::config::kDevcfg2Addr), 0xD9);
  board::mem_write8(0x9D000010, 0);
  board::mem_write16(0xBFC00BF0, 0);
  EXPECT_EQ(b.diag.count("mem.flash_write"), 2);
  EXPECT_EQ(board::mem_read8(0x9D000010), 0xFF);
  EXPECT_EQ(board::mem_read8(0xBFC00BF0), 0xFF);
}

TEST(AddressSpace, UnmappedAndMisalignedAccessesAreReportedAndDropped) {
  sim::Board b;
  EXPECT_EQ(board::mem_read8(0xA0008000), 0);  // just past RAM
  board::mem_write8(0x90000000, 1);
  EXPECT_EQ(b.diag.count("mem.unmapped"), 2);
  board::mem_write16(0xA0000101, 0xFFFF);
  EXPECT_EQ(b.diag.count("mem.misaligned"), 1);
  EXPECT_EQ(board::mem_read8(0xA0000101), 0);
  EXPECT_EQ(board::mem_read8(0xA0000102), 0);
}

TEST(AddressSpace, BoundObjectsLiveAtTheTopOfRam) {
  sim::Board b;
  static volatile char buffer[10] = "hello";
  static volatile std::uint32_t word = 0;
  std::uint32_t at = board::phys_addr(buffer, sizeof buffer);
  EXPECT_EQ(at, 0x8000u - 12);  // with a byte of plain RAM after it, rounded up to 4 bytes
  EXPECT_EQ(board::phys_addr(buffer, sizeof buffer), at);
  std::uint32_t word_at = board::phys_addr(&word, 4);
  EXPECT_EQ(word_at, at - 8);
  EXPECT_EQ(b.memory.read8(at + 1), 'e');
  b.memory.write8(at + 0, 'j');  // as the DMA controller would
  EXPECT_EQ(buffer[0], 'j');
  board::mem_write8(0x80000000 | (at + 10), 0x77);  // past the object: plain RAM
  EXPECT_EQ(board::mem_read8(0x80000000 | (at + 10)), 0x77);
  b.memory.write32(word_at, 0x01020304);
  EXPECT_EQ(word, 0x01020304u);
}

// The console's DMA source is the send buffer's second byte with the buffer's
// size: the window must stay the buffer's own, and the byte past it plain RAM.
TEST(AddressSpace, APointerIntoABoundObjectStaysWithinTheObject) {
  sim::Board b;
  static struct {
    volatile char buffer[8];
    volatile char after;
  } host{{}, 0x55};
  std::uint32_t whole = board::phys_addr(host.buffer, sizeof host.buffer);
  std::uint32_t second = board::phys_addr(host.buffer + 1, sizeof host.buffer);
  EXPECT_EQ(second, whole + 1);
  for (std::uint32_t i = 0; i <= sizeof host.buffer; ++i) b.memory.write8(second + i, static_cast<std::uint8_t>(0xA0 + i));
  EXPECT_EQ(host.after, 0x55);
  EXPECT_EQ(host.buffer[7], static_cast<char>(0xA6));
  EXPECT_EQ(b.memory.read8(whole + 8), 0xA7);  // plain RAM past the object
  EXPECT_EQ(b.memory.read8(whole + 9), 0xA8);
  EXPECT_EQ(b.diag.total(), 0);
}

TEST(AddressSpace, WordAccessRoutesRegistersToTheBus) {
  sim::Board b;
  b.memory.write32(board::map::physical(TRISBCLR.addr), BIT(4));
  b.memory.write32(board::map::physical(LATBSET.addr), BIT(4));
  EXPECT_EQ(b.memory.read32(board::map::physical(LATB.addr)), BIT(4));
  EXPECT_EQ(b.clock.now(), 0u);  // no costs: the caller charges them
}

TEST(ChipRegisters, ResetValuesOfTheBusMatrixAndSystemBlocks) {
  sim::Board b;
  const struct { board::Sfr reg; std::uint32_t value; } cases[] = {
      {BMXCON, 0x001F0041}, {BMXDRMSZ, 0x8000}, {BMXPFMSZ, 0x20000}, {BMXBOOTSZ, 0xC00},
      {BMXDKPBA, 0}, {DEVID, 0x04D00053}, {CFGCON, 0x8}, {OSCCON, 0}, {OSCTUN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reg.read(), c.value) << std::hex << c.reg.addr;
}

TEST(ChipRegisters, WritesThatTheChipRefusesAreReported) {
  sim::Board b;
  BMXCONCLR = BMXCON_BMXWSDRM;  // what PT_setup does
  EXPECT_FALSE(b.bmx.ram_wait_state());
  BMXDUDBA = 0x4000;
  EXPECT_EQ(BMXDUDBA.read(), 0x4000u);
  BMXDRMSZ = 0;
  DEVID = 0;
  EXPECT_EQ(BMXDRMSZ.read(), 0x8000u);
  EXPECT_EQ(DEVID.read(), 0x04D00053u);
  EXPECT_EQ(b.diag.count("bmx.read_only") + b.diag.count("system.read_only"), 2);
  OSCTUN = 5;
  EXPECT_EQ(OSCTUN.read(), 5u);
  OSCCON = 0x100;  // locked
  EXPECT_EQ(OSCCON.read(), 0u);
  EXPECT_EQ(b.diag.count("system.locked"), 1);
  SYSKEY = 0xAA996655;
  SYSKEY = 0x556699AA;
  OSCCON = 0x100;
  EXPECT_EQ(OSCCON.read(), 0x100u);
  SYSKEY = 0;
  OSCCONSET = 1;
  EXPECT_EQ(OSCCON.read(), 0x100u);
}

}  // namespace
