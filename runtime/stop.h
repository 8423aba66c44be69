/* How the chip image stops, so that a debugger or an emulator can tell.

   The stop record is two words at the start of RAM, 0xA0000000 (physical
   0x00000000), cleared by the reset routine:
     word 0, reason:  CHIP_STOP_RUNNING 0, CHIP_STOP_EXIT 1, CHIP_STOP_EXCEPTION 2
     word 1, status:  the value given to exit()

   exit(status) writes the status, then the reason, and loops on `wait` at the
   symbol chip_exit_halt with $a0 = status. Interrupts stay as they were: the
   tick and the tone go on, as the firmware expects of exit. A return from
   main is exit(the value main returned).

   An exception (general exception at EBase + 0x180, or the boot-time vector
   0xBFC00380 while Status.BEV is set) writes reason 2 with k0 and k1 only and
   loops at the symbol chip_exception_halt with Status.EXL set, so no
   interrupt is taken; Cause, EPC, BadVAddr and Status still describe the
   fault. The debug exception vector (0xBFC00480) goes to the same place. */
#ifndef CHIP_STOP_H
#define CHIP_STOP_H

#define CHIP_STOP_RECORD 0xA0000000
#define CHIP_STOP_REASON_OFFSET 0
#define CHIP_STOP_STATUS_OFFSET 4

#define CHIP_STOP_RUNNING 0
#define CHIP_STOP_EXIT 1
#define CHIP_STOP_EXCEPTION 2

#endif
