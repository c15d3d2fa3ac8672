// What a command-line program needs to know of its terminal, and Ctrl+C as an event.
//
// TStopSignals blocks SIGINT, SIGTERM and SIGHUP for the whole process (create it before
// any thread) and delivers them through a descriptor to wait on, so a stop request is
// handled by the program's own loop at a point of its choosing. Programs started later
// get the default signal mask back (SpawnProcess resets it).
#pragma once

namespace platform {

// True when `fd` is a terminal.
bool IsTerminal(int fd);
// Columns of the terminal on `fd`; 0 when unknown.
int TerminalColumns(int fd);

class TStopSignals {
 public:
  TStopSignals();
  ~TStopSignals();  // unblocks the signals again
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Readable while a signal waits; -1 when none could be made.
  int Fd() const { return FFd; }
  // The signal that arrived (consumed), 0 when none waits.
  int Take();

 private:
  int FFd = -1;
};

}  // namespace platform
