/* Small chip images that check one thing each that the core and the board
   do together; CASE selects it. Each exits with status 0 when the chip
   behaves as the datasheet says, and with a small number naming the step
   that went wrong otherwise. They start as reset leaves the core (Status.BEV
   and ERL set, interrupts off). */
        .set noreorder
        .set noat

/* exit(status) as the runtime does it: the stop record, then wait with
   interrupts on. */
        .macro  exit_with reg
        li      $t8, 0xA0000000
        sw      \reg, 4($t8)
        li      $t9, 1
        sw      $t9, 0($t8)
        mfc0    $t9, $12, 0
        li      $t7, ~0x00400006
        and     $t9, $t9, $t7
        ori     $t9, $t9, 1
        mtc0    $t9, $12, 0
        ehb
1:      wait
        b       1b
        nop
        .endm

        .macro  fail_unless_equal a, b, step
        beq     \a, \b, 2f
        nop
        li      $v0, \step
        exit_with $v0
2:
        .endm

/* `words` words from `from` into RAM at 0x80001000, which BMXDKPBA then
   makes the kernel program partition (code may run there). */
        .macro  copy_to_program_ram from, words
        la      $t0, \from
        li      $t1, 0xA0001000
        li      $t2, \words
1:      lw      $t3, 0($t0)
        sw      $t3, 0($t1)
        addiu   $t0, $t0, 4
        addiu   $t1, $t1, 4
        addiu   $t2, $t2, -1
        bnez    $t2, 1b
        nop
        li      $t0, 0xBF882000         /* BMXCON */
        li      $t1, 0x1000
        sw      $t1, 0x10($t0)          /* BMXDKPBA: kernel program from RAM offset 0x1000 */
        li      $t1, 0x8000
        sw      $t1, 0x20($t0)          /* BMXDUDBA, BMXDUPBA: no user partitions */
        sw      $t1, 0x30($t0)
        .endm

        .text
        .globl _reset
_reset:
        li      $v0, 0
.if CASE == 1
/* A function copied to RAM runs once BMXDKPBA makes that RAM the kernel
   program partition. */
        copy_to_program_ram ram_function, 4
        li      $v0, 1                  /* what is left if the function does not run */
        li      $t0, 0x80001000
        jalr    $t0
        nop
        exit_with $v0
ram_function:
        jr      $ra
        li      $v0, 0
        nop
        nop
.elseif CASE == 2
/* swl and swr store their one to three bytes into a register; DCH1SSA takes
   all 32 bits. */
        li      $s0, 0xBF883150         /* DCH1SSA */
        sw      $zero, 0($s0)
        li      $t0, 0x11223344
        swl     $t0, 2($s0)             /* bytes 0..2 from rt's upper three */
        lw      $t1, 0($s0)
        li      $t2, 0x00112233
        fail_unless_equal $t1, $t2, 1
        swr     $t0, 1($s0)             /* bytes 1..3 from rt's lower three */
        lw      $t1, 0($s0)
        li      $t2, 0x22334433
        fail_unless_equal $t1, $t2, 2
        exit_with $v0
.elseif CASE == 3
/* Cause.IP0 and IP1, the core's software interrupts, raise IFS0.CS0IF and
   CS1IF in the interrupt controller. */
        li      $s0, 0xBF881030         /* IFS0 */
        li      $t0, 0x00000100         /* Cause.IP0 */
        mtc0    $t0, $13, 0
        lw      $t1, 0($s0)
        andi    $t1, $t1, 6
        li      $t2, 2
        fail_unless_equal $t1, $t2, 1
        li      $t0, 0x00000200         /* Cause.IP1 */
        mtc0    $t0, $13, 0
        lw      $t1, 0($s0)
        andi    $t1, $t1, 6
        li      $t2, 6
        fail_unless_equal $t1, $t2, 2
        exit_with $v0
.elseif CASE == 4
/* Cause.DC = 1 stops Count; clearing it lets Count go on. */
        li      $t0, 0x08000000         /* Cause.DC */
        mtc0    $t0, $13, 0
        mfc0    $t1, $9, 0
        li      $t3, 100
1:      addiu   $t3, $t3, -1
        bnez    $t3, 1b
        nop
        mfc0    $t2, $9, 0
        fail_unless_equal $t1, $t2, 1
        mtc0    $zero, $13, 0
        li      $t3, 100
1:      addiu   $t3, $t3, -1
        bnez    $t3, 1b
        nop
        mfc0    $t2, $9, 0
        bne     $t1, $t2, 3f
        nop
        li      $v0, 2
3:      exit_with $v0
.elseif CASE == 5
/* Code in RAM runs as it is at each call: a function copied there, called
   many times, then rewritten word by word, its delay slot too. */
        copy_to_program_ram ram_code, 3
        li      $s0, 0x80001000
        li      $s1, 100
1:      jalr    $s0
        nop
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop
        li      $t1, 5
        fail_unless_equal $v0, $t1, 1
        li      $t0, 0x24020007         /* addiu $v0, $zero, 7 */
        sw      $t0, 0($s0)
        jalr    $s0
        nop
        li      $t1, 7
        fail_unless_equal $v0, $t1, 2
        li      $t0, 0x24420001         /* addiu $v0, $v0, 1, in jr's delay slot */
        sw      $t0, 8($s0)
        jalr    $s0
        nop
        li      $t1, 8
        fail_unless_equal $v0, $t1, 3
        .globl  rewritten               /* a debugger's stop: the code in RAM has run as rewritten */
rewritten:
        jalr    $s0
        nop
        li      $t1, 8
        fail_unless_equal $v0, $t1, 4
        li      $v0, 0
        exit_with $v0
ram_code:
        addiu   $v0, $zero, 5
        jr      $ra
        nop
.endif
