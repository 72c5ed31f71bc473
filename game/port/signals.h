#pragma once
// SIGINT, SIGTERM and SIGHUP end the run like a normal end: the handler only records the signal,
// the frame loops (headless and windowed) check StopRequested() and stop, Shutdown runs, and the
// program then exits with the signal's conventional status through ExitForStopSignal().

namespace port {

// Installs the handlers (once). A second such signal while the first is handled takes the
// default action at once, so a stuck shutdown can still be interrupted.
void InstallStopSignals();

// True once one of the signals arrived.
bool StopRequested();

// The signal that arrived, 0 when none.
int StopSignal();

// After the normal end: when a signal arrived, raises it again with its default action (the
// process ends as if killed by it, status 128 + N in a shell); returns only when none arrived.
void ExitForStopSignal();

}  // namespace port
