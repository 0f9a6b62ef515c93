#include "platform/std/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/std/fd_wait.h"
#include "platform/std/serial_termios2.h"

namespace plat {
namespace {

struct SpeedEntry {
  int baud;
  speed_t constant;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

const SpeedEntry* FindSpeed(int baud) {
  for (const auto& e : kSpeeds)
    if (e.baud == baud) return &e;
  return nullptr;
}

// A modem-line ioctl that the device does not have (pseudo-terminals) fails with one of these.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

}  // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::HasSpeedConstant(int baud) { return FindSpeed(baud) != nullptr; }

IoStatus SerialPort::Open(const std::string& path) {
  if (fd_ >= 0) return IoStatus::Mistake("serial port already open");
  if (path.empty()) return IoStatus::Mistake("empty serial device path");
  // Non-blocking so that open never waits for carrier; reads and writes wait in poll.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return IoStatus::System("open " + path, errno);
  // Exclusive use, as a communications port is not shared. Not every device supports it.
  (void)::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  return IoStatus::Success();
}

void SerialPort::Close() {
  if (fd_ >= 0) {
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
}

IoStatus SerialPort::ApplyLineSettings(int baud) {
  if (fd_ < 0) return IoStatus::Mistake("serial port not open");
  if (baud <= 0) return IoStatus::Mistake("baud rate must be positive");
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return IoStatus::System("tcgetattr", errno);
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  // Reads never block in read(): poll does the waiting.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const SpeedEntry* s = FindSpeed(baud);
  if (s) {
    ::cfsetispeed(&t, s->constant);
    ::cfsetospeed(&t, s->constant);
  }
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return IoStatus::System("tcsetattr", errno);
  if (!s) {
    if (int err = serial_detail::SetSpeedTermios2(fd_, baud)) return IoStatus::System("TCSETS2", err);
  }
  // tcsetattr succeeds when any of the changes took: read back what matters.
  termios back{};
  if (::tcgetattr(fd_, &back) != 0) return IoStatus::System("tcgetattr", errno);
  if ((back.c_cflag & CSIZE) != CS8 || (back.c_cflag & (PARENB | CSTOPB | CRTSCTS)) != 0 ||
      (back.c_lflag & (ICANON | ECHO | ISIG)) != 0 || (back.c_iflag & (IXON | IXOFF)) != 0)
    return IoStatus::Unsupported("device did not take raw 8N1 settings");
  int actual = 0;
  if (int err = serial_detail::GetSpeedTermios2(fd_, &actual)) return IoStatus::System("TCGETS2", err);
  // A UART may round an odd rate to what its divider gives; within 3 % the link still works.
  if (std::abs(static_cast<int64_t>(actual) - baud) * 100 > static_cast<int64_t>(baud) * 3)
    return IoStatus::Unsupported("device did not take " + std::to_string(baud) + " baud (has " +
                                 std::to_string(actual) + ")");
  // DTR stays low as on a port with DTR control disabled; a device without modem lines is fine.
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd_, TIOCMBIC, &dtr);
  return IoStatus::Success();
}

IoStatus SerialPort::GetBaudRate(int* baud) const {
  *baud = 0;
  if (fd_ < 0) return IoStatus::Mistake("serial port not open");
  return ReadLineSpeed(fd_, baud);
}

IoStatus ReadLineSpeed(int fd, int* baud) {
  *baud = 0;
  if (int err = serial_detail::GetSpeedTermios2(fd, baud)) return IoStatus::System("TCGETS2", err);
  return IoStatus::Success();
}

IoStatus SerialPort::SetTimeouts(const SerialTimeouts& to) {
  if (to.readIntervalMs < 0 || to.readTotalMultiplierMs < 0 || to.readTotalConstantMs < 0 ||
      to.writeTotalMultiplierMs < 0 || to.writeTotalConstantMs < 0)
    return IoStatus::Mistake("negative serial time-out");
  timeouts_ = to;
  return IoStatus::Success();
}

IoStatus SerialPort::Read(void* buffer, int n, int* got) {
  *got = 0;
  if (fd_ < 0) return IoStatus::Mistake("serial port not open");
  if (n < 0 || (n > 0 && buffer == nullptr)) return IoStatus::Mistake("bad read buffer");
  if (n == 0) return IoStatus::Success();
  auto* out = static_cast<unsigned char*>(buffer);
  const int64_t start = MonotonicMs();
  const bool totalLimit = timeouts_.readTotalConstantMs != 0 || timeouts_.readTotalMultiplierMs != 0;
  const int64_t totalEnd = start + timeouts_.readTotalConstantMs + timeouts_.readTotalMultiplierMs * n;
  int64_t lastByte = 0;
  while (*got < n) {
    int64_t now = MonotonicMs();
    int64_t end = totalLimit ? totalEnd : INT64_MAX;
    if (*got > 0 && timeouts_.readIntervalMs > 0) end = std::min(end, lastByte + timeouts_.readIntervalMs);
    int64_t wait = end == INT64_MAX ? -1 : std::max<int64_t>(0, end - now);
    int r = PollFor(fd_, POLLIN, wait);
    if (r < 0) return *got > 0 ? IoStatus::Success() : IoStatus::System("poll", errno);
    if (r == 0) {
      if (end != INT64_MAX && MonotonicMs() >= end) break;
      continue;
    }
    ssize_t k = ::read(fd_, out + *got, static_cast<size_t>(n - *got));
    if (k > 0) {
      *got += static_cast<int>(k);
      lastByte = MonotonicMs();
    } else if (k < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    } else {
      // End of file or an error (a hung-up line reads EIO): hand out what came first.
      if (*got > 0) return IoStatus::Success();
      return k == 0 ? IoStatus::System("read", EIO) : IoStatus::System("read", errno);
    }
  }
  return IoStatus::Success();
}

IoStatus SerialPort::Write(const void* buffer, int n, int* written) {
  *written = 0;
  if (fd_ < 0) return IoStatus::Mistake("serial port not open");
  if (n < 0 || (n > 0 && buffer == nullptr)) return IoStatus::Mistake("bad write buffer");
  const auto* in = static_cast<const unsigned char*>(buffer);
  const bool limit = timeouts_.writeTotalConstantMs != 0 || timeouts_.writeTotalMultiplierMs != 0;
  const int64_t end = MonotonicMs() + timeouts_.writeTotalConstantMs + timeouts_.writeTotalMultiplierMs * n;
  while (*written < n) {
    ssize_t k = ::write(fd_, in + *written, static_cast<size_t>(n - *written));
    if (k > 0) {
      *written += static_cast<int>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN) return IoStatus::System("write", errno);
    int64_t wait = limit ? end - MonotonicMs() : -1;
    if (limit && wait <= 0) return IoStatus::TimedOut("serial write allowance passed");
    int r = PollFor(fd_, POLLOUT, wait);
    if (r < 0) return IoStatus::System("poll", errno);
  }
  return IoStatus::Success();
}

IoStatus SerialPort::Purge(bool rx, bool tx) {
  if (fd_ < 0) return IoStatus::Mistake("serial port not open");
  if (!rx && !tx) return IoStatus::Success();
  int which = rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH;
  if (::tcflush(fd_, which) != 0) return IoStatus::System("tcflush", errno);
  return IoStatus::Success();
}

IoStatus SerialPort::SetRts(bool raise) {
  if (fd_ < 0) return IoStatus::Mistake("serial port not open");
  int bits = TIOCM_RTS;
  if (::ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
    int err = errno;
    if (NoModemLines(err)) return IoStatus::Unsupported("device has no RTS line", err);
    return IoStatus::System(raise ? "TIOCMBIS" : "TIOCMBIC", err);
  }
  return IoStatus::Success();
}

IoStatus SerialPort::GetCts(bool* on) {
  *on = false;
  if (fd_ < 0) return IoStatus::Mistake("serial port not open");
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
    int err = errno;
    if (NoModemLines(err)) return IoStatus::Unsupported("device has no CTS line", err);
    return IoStatus::System("TIOCMGET", err);
  }
  *on = (bits & TIOCM_CTS) != 0;
  return IoStatus::Success();
}

}  // namespace plat
