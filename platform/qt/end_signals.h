// The system's requests to end the program, taken to the event loop: SIGTERM (a service manager,
// the end of the desktop session, kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// or the session hung up). The handler only writes the signal's number into a pipe; the GUI
// thread reads it through a socket notifier and calls onEnd there, where the program's own
// shutdown may run. Once an end is under way (the first of these signals, or EndUnderWay when
// the program ends by other means) the next one takes its default action and ends the process
// at once, as shells and service managers expect of a program that takes long to end (a
// disconnection on a dead link). One instance at a time; GUI thread only.
#pragma once

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace plat::qt {

class EndSignals {
 public:
  // Installs the handlers; onEnd(signal) runs on the GUI thread once per signal received.
  explicit EndSignals(std::function<void(int signal)> onEnd);
  // The handlers that were there before come back.
  ~EndSignals();
  // The program has begun to end: from now on each signal takes its default action. Does
  // nothing while no instance is installed.
  static void EndUnderWay();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

 private:
  void ReadPipe();

  std::function<void(int)> onEnd_;
  int readFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace plat::qt
