// The seconds the uptime threads show: the millisecond time base divided by
// 1000, read afresh at every wake-up. Counting one second per wake-up would
// add up each wake-up's lateness (the drawing, the wait for the next turn, a
// long BASIC statement holding the threads).
#pragma once

#include "kernel/pt.h"

inline int uptime_seconds() { return static_cast<int>(time_tick_millsec / 1000u); }
