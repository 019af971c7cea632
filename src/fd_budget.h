// The descriptor budget: how many descriptors the threads other than the printer
// may hold open at once, shared by every one of them (the walker's workers, the
// range threads of a large directory, the --du pass, rule files read on a worker).
#pragma once

/// Sets the budget from the descriptor limit: what is left after the descriptors
/// open now and the printer's own reserve (PRINTER_FDS). Main thread, before any
/// other thread draws; calling it again sets it afresh (tests).
void fd_budget_setup();
/// The budget's size: what fd_budget_setup found, whatever is drawn now.
int fd_budget_size();
/// Takes n descriptors when that many are free now; false (nothing taken) when not.
bool fd_try_take(int n = 1);
/// Takes n descriptors, waiting until that many come back. Only a thread that
/// holds none may wait, so that the holders can always finish and give back.
/// False at once when n exceeds the whole budget.
bool fd_take(int n = 1);
/// Gives back n descriptors taken before.
void fd_give(int n = 1);
/// Whether an open failed for want of descriptors (EMFILE, ENFILE): something
/// to wait for or to do later with fewer threads, never an unreadable file.
bool fd_short(int err);

/// Descriptors kept out of the budget for the printer, beyond those open at setup:
/// the two directories it holds, the climb to a work tree's top, a rule file, the
/// working directory's handle, and a few for the library.
constexpr int PRINTER_FDS = 8;
