#include "game/port/signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace port {
namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) { g_stopSignal = signal; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the next signal of the same kind takes the default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : kStopSignals) {
    // A signal ignored when the program started (nohup) stays ignored.
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool StopRequested() { return g_stopSignal != 0; }

int StopSignal() { return static_cast<int>(g_stopSignal); }

void ExitForStopSignal() {
  const int signal = StopSignal();
  if (signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // the default action of these three always ends the process
}

}  // namespace port
