#pragma once
// Whether a process of this machine still runs, to tell the files that a
// killed writer left behind from those of a writer still at work.
//
// Contract:
// - processRunning(pid) is true for a process that exists now, also one of
//   another user that we may neither signal nor open, and false for a
//   number that no process has (0 and numbers too large for the system's
//   process ids among them).
// - A number the system has given again to another process counts as
//   running: a caller then keeps what it could have removed, never the
//   other way round.

// This process's id.
unsigned long currentProcessId();

bool processRunning(unsigned long pid);
