/* Reset, the exception entries and the two defined stops of the chip image.
   The linker script (chip.ld.in) puts each section at its address. */
#include "runtime/stop.h"

/* CP0 registers and fields used here (MIPS32 release 2, PIC32MX in EIC mode). */
#define CP0_COUNT $9, 0
#define CP0_COMPARE $11, 0
#define CP0_STATUS $12, 0
#define CP0_INTCTL $12, 1
#define CP0_CAUSE $13, 0
#define CP0_EBASE $15, 1
#define STATUS_BEV 0x00400000
#define STATUS_NMI 0x00080000
#define STATUS_KEEP 0x00580000   /* BEV, SR, NMI: everything else cleared, ERL too */
#define INTCTL_VS_32 (1 << 5)    /* vector spacing 32 bytes */
#define CAUSE_IV 0x00800000      /* interrupts use the special vectors */
#define INTCONSET 0xBF881008
#define INTCON_MVEC 0x1000

        .set noreorder
        .set noat

/* 0xBFC00000: reset, in boot flash (KSEG1). The rest runs from program flash. */
        .section .reset, "ax", @progbits
        .globl _reset
        .ent _reset
_reset:
        la      $k0, chip_start
        jr      $k0
        nop
        .end _reset

/* 0xBFC00380: exceptions while Status.BEV is set (before EBase is in use). */
        .section .bev_exception, "ax", @progbits
        .ent chip_bev_exception
chip_bev_exception:
        la      $k0, chip_general_exception
        jr      $k0
        nop
        .end chip_bev_exception

/* 0xBFC00480: debug exception (no debugger is attached to this image). */
        .section .debug_exception, "ax", @progbits
        .ent chip_debug_exception
chip_debug_exception:
        la      $k0, chip_general_exception
        jr      $k0
        nop
        .end chip_debug_exception

/* EBase + 0x180: every exception other than an interrupt. */
        .section .general_exception, "ax", @progbits
        .globl chip_general_exception
        .ent chip_general_exception
chip_general_exception:
        li      $k0, CHIP_STOP_RECORD
        li      $k1, CHIP_STOP_EXCEPTION
        sw      $k1, CHIP_STOP_REASON_OFFSET($k0)
        .globl chip_exception_halt
chip_exception_halt:
        wait
        b       chip_exception_halt
        nop
        .end chip_general_exception

        .section .text.chip_start, "ax", @progbits
        .globl chip_start
        .ent chip_start
chip_start:
        /* A non-maskable interrupt also starts here; the firmware has no use for one. */
        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_NMI
        and     $t0, $t0, $t1
        bnez    $t0, chip_general_exception
        nop

        la      $sp, _stack_top
        la      $gp, _gp

        /* The stop record, then .data from its flash image, then .bss. */
        li      $t0, CHIP_STOP_RECORD
        sw      $zero, CHIP_STOP_REASON_OFFSET($t0)
        sw      $zero, CHIP_STOP_STATUS_OFFSET($t0)

        la      $t0, _data_load
        la      $t1, _data_start
        la      $t2, _data_end
1:      beq     $t1, $t2, 2f
        nop
        lw      $t3, 0($t0)
        sw      $t3, 0($t1)
        addiu   $t0, $t0, 4
        b       1b
        addiu   $t1, $t1, 4
2:
        la      $t1, _bss_start
        la      $t2, _bss_end
3:      beq     $t1, $t2, 4f
        nop
        sw      $zero, 0($t1)
        b       3b
        addiu   $t1, $t1, 4
4:
        /* Static constructors, in link order. */
        la      $s0, __init_array_start
        la      $s1, __init_array_end
5:      beq     $s0, $s1, 6f
        nop
        lw      $t9, 0($s0)
        jalr    $t9
        addiu   $s0, $s0, 4
        b       5b
        nop
6:
        /* Core timer at 0 with no match pending. */
        mtc0    $zero, CP0_COUNT
        li      $t0, -1
        mtc0    $t0, CP0_COMPARE

        /* EBase may only change while BEV is set. */
        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_BEV
        or      $t0, $t0, $t1
        mtc0    $t0, CP0_STATUS
        ehb
        la      $t0, _ebase
        mtc0    $t0, CP0_EBASE
        li      $t0, INTCTL_VS_32
        mtc0    $t0, CP0_INTCTL
        li      $t0, CAUSE_IV
        mtc0    $t0, CP0_CAUSE
        /* Kernel mode, IPL 0, interrupts off, ERL and EXL clear; then BEV clear. */
        mfc0    $t0, CP0_STATUS
        li      $t1, STATUS_KEEP
        and     $t0, $t0, $t1
        mtc0    $t0, CP0_STATUS
        ehb
        li      $t1, ~STATUS_BEV
        and     $t0, $t0, $t1
        mtc0    $t0, CP0_STATUS
        ehb

        /* Nothing else needs setting at 40 MHz: this part has no prefetch cache
           (no CHECON) and no flash wait-state setting, the bus matrix keeps its
           reset partitions (all RAM is kernel data; nothing runs from RAM), and
           the programs clear the RAM wait state themselves (PT_setup). */

        /* Multi-vector mode; the program sets the priorities and enables interrupts. */
        li      $t0, INTCONSET
        li      $t1, INTCON_MVEC
        sw      $t1, 0($t0)

        move    $a0, $zero
        move    $a1, $zero
        jal     main
        nop
        jal     exit
        move    $a0, $v0
        .end chip_start

/* exit(status): the defined stop of the firmware, with interrupts left running. */
        .section .text.exit, "ax", @progbits
        .globl exit
        .ent exit
exit:
        li      $t0, CHIP_STOP_RECORD
        sw      $a0, CHIP_STOP_STATUS_OFFSET($t0)
        li      $t1, CHIP_STOP_EXIT
        sw      $t1, CHIP_STOP_REASON_OFFSET($t0)
        .globl chip_exit_halt
chip_exit_halt:
        wait
        b       chip_exit_halt
        nop
        .end exit
