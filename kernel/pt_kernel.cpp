// The thread kernel: scheduler, time base, start-up, console threads.
