/* Small chip images that go wrong in one way each, for the board runner's
   tests; CASE selects the way. Each starts at the reset address, with the
   core as reset leaves it (Status.BEV and ERL set). */
        .set noreorder
        .set noat
        .text
        .globl _reset
_reset:
.if CASE == 1                   /* jumps into RAM, which is not executable */
        li      $t0, 0xA0000100
        jr      $t0
        nop
.elseif CASE == 2               /* jumps to where nothing is */
        li      $t0, 0x00400000
        jr      $t0
        nop
.elseif CASE == 3               /* pushes until the stack leaves RAM */
        li      $sp, 0xA0000100
1:      addiu   $sp, $sp, -4
        b       1b
        sw      $zero, 0($sp)
.elseif CASE == 4               /* a reserved instruction */
        .word   0xEC000000
.elseif CASE == 5               /* an unaligned word load */
        li      $t0, 0xA0000001
        lw      $t1, 0($t0)
.elseif CASE == 6               /* waits with interrupts disabled: stopped for good */
1:      wait
        b       1b
        nop
.elseif CASE == 7 || CASE == 8  /* exit(3), exit(256) as the runtime does it: the stop record, then wait */
        li      $t0, 0xA0000000
.if CASE == 7
        li      $t1, 3
.else
        li      $t1, 256
.endif
        sw      $t1, 4($t0)
        li      $t1, 1
        sw      $t1, 0($t0)
        mfc0    $t1, $12, 0     /* interrupts on, as the runtime leaves them */
        li      $t2, ~0x00400006
        and     $t1, $t1, $t2
        ori     $t1, $t1, 1
        mtc0    $t1, $12, 0
        ehb
1:      wait
        b       1b
        nop
.endif
