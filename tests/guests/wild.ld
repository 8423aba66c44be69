/* The test images: everything in boot flash at the reset address. */
OUTPUT_FORMAT("elf32-tradlittlemips")
ENTRY(_reset)
SECTIONS
{
  .text 0xBFC00000 : AT(0x1FC00000) { *(.text) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) }
}
