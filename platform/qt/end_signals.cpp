#include "platform/qt/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <iterator>

#include "platform/qt/exception_report.h"
#include "platform/std/exception.h"

namespace plat::qt {
namespace {

volatile std::sig_atomic_t g_writeFd = -1;
struct sigaction g_previous[std::size(EndSignals::kSignals)];

// The end is under way: the next request takes the signal's default action and ends the
// process at once, whatever the ending waits for. Async-signal-safe.
void TakeDefaultActions() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signal : EndSignals::kSignals) ::sigaction(signal, &action, nullptr);
}

// Async-signal-safe: the default actions back, one write of one byte, errno kept.
extern "C" void OnEndSignal(int signal) {
  const int saved = errno;
  TakeDefaultActions();
  const auto byte = static_cast<unsigned char>(signal);
  if (g_writeFd >= 0) {
    const ssize_t written = ::write(g_writeFd, &byte, 1);
    (void)written;  // a full pipe already holds a request
  }
  errno = saved;
}

}  // namespace

EndSignals::EndSignals(std::function<void(int)> onEnd) : onEnd_(std::move(onEnd)) {
  if (g_writeFd >= 0) throw HV::Exception("EndSignals already installed");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw HV::Exception("EndSignals: no pipe");
  readFd_ = fds[0];
  g_writeFd = fds[1];
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { ReadPipe(); });
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);  // one request at a time
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

EndSignals::~EndSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  notifier_.reset();
  const int writeFd = g_writeFd;
  g_writeFd = -1;
  ::close(writeFd);
  ::close(readFd_);
}

void EndSignals::EndUnderWay() {
  if (g_writeFd >= 0) TakeDefaultActions();
}

void EndSignals::ReadPipe() {
  unsigned char pending[16];
  for (;;) {
    const ssize_t n = ::read(readFd_, pending, sizeof pending);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) GuardedCall([this, s = pending[i]] { onEnd_(s); });
  }
}

}  // namespace plat::qt
