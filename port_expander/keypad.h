// The keypad thread: scans the 12-key keypad and the shift button on port Y of
// the expander every 30 ms and shows the last key recognised on text line 10.
// It is the only user of the expander, so it is where SPI2 is kept from the
// tone routine: every expander access runs with the Timer2 interrupt masked.
// Each program that has a keypad registers it with pt_add(protothread_key, 1).
#pragma once

#include "kernel/pt.h"

char protothread_key(struct pt* pt);
