// The termios serial wrapper on a pseudo-terminal: line settings, emulated read and write
// time-outs (real polls of a few tens of milliseconds), modem lines that a pty lacks, purging,
// and the three kinds of failure.
#include "platform/std/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/platform/wait_clock.h"

namespace {

using plat::IoErrorKind;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A pseudo-terminal: the port opens the slave's path; the test plays the device on the master
// and keeps its own slave descriptor to read the line settings back.
class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty failed";
    path_ = name;
  }
  ~Pty() {
    ::close(master_);
    ::close(slave_);
  }
  const std::string& Path() const { return path_; }
  int Master() const { return master_; }
  int Slave() const { return slave_; }
  void Send(const std::string& s) const { ASSERT_EQ(::write(master_, s.data(), s.size()), (ssize_t)s.size()); }
  // Holds until input sent from the device side can be read on the line.
  void AwaitInput() const {
    pollfd in{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, -1), 1);
  }
  std::string Take(size_t max = 256) const {
    char buf[256];
    ssize_t k = ::read(master_, buf, std::min(max, sizeof buf));
    return k > 0 ? std::string(buf, static_cast<size_t>(k)) : std::string();
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
};

class SerialPortPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port.Open(pty.Path()).Ok());
    ASSERT_TRUE(port.ApplyLineSettings(115200).Ok());
  }
  // Time-outs with the given read constant (interval 30, 2 ms per byte, write 30 + 2 per byte).
  void ReadConstant(int64_t ms) {
    plat::SerialTimeouts t;
    t.readTotalConstantMs = ms;
    ASSERT_TRUE(port.SetTimeouts(t).Ok());
  }
  Pty pty;
  plat::SerialPort port;
};

TEST_F(SerialPortPty, LineSettingsAreRaw8N1WithoutFlowControl) {
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.Slave(), &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST_F(SerialPortPty, SpeedsWithAndWithoutConstantsReadBack) {
  struct Case {
    int baud;
    bool constant;
  };
  for (Case c : {Case{9600, true}, Case{57600, true}, Case{14400, false}, Case{56000, false},
                 Case{128000, false}, Case{256000, false}, Case{250000, false}}) {
    EXPECT_EQ(plat::SerialPort::HasSpeedConstant(c.baud), c.constant) << c.baud;
    ASSERT_TRUE(port.ApplyLineSettings(c.baud).Ok()) << c.baud;
    int baud = 0;
    ASSERT_TRUE(plat::ReadLineSpeed(pty.Slave(), &baud).Ok());
    EXPECT_EQ(baud, c.baud) << "expected " << c.baud << ", read back " << baud;
    ASSERT_TRUE(port.GetBaudRate(&baud).Ok());
    EXPECT_EQ(baud, c.baud);
  }
}

// Where a read ends is read on the wait clock, which only the read's own waits move: exactly at
// its limit, however the process is scheduled. The wall shows that the waits really happened.
TEST_F(SerialPortPty, ReadOfNothingEndsAtConstantPlusTwoMsPerByte) {
  ReadConstant(40);
  wait_test::SteppedClock clock;
  char buf[5];
  int got = -1;
  const int64_t t0 = clock.Peek();
  const auto wall0 = Clock::now();
  EXPECT_TRUE(port.Read(buf, 5, &got).Ok());
  const int64_t ms = MsSince(wall0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(clock.Peek() - t0, 40 + 2 * 5);
  // poll may wake a millisecond early on rounding.
  EXPECT_GE(ms, 49) << "expected at least 50 ms, took " << ms;
}

TEST_F(SerialPortPty, ReadReturnsAtOnceWhenAllBytesAreThere) {
  ReadConstant(500);
  pty.Send("hello");
  pty.AwaitInput();
  // No real waits: a read that waited for anything more would run out its wait and show it.
  wait_test::SteppedClock clock(wait_test::SteppedClock::Waits::kNone);
  char buf[5];
  int got = 0;
  const int64_t t0 = clock.Peek();
  EXPECT_TRUE(port.Read(buf, 5, &got).Ok());
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "hello");
  EXPECT_EQ(clock.Peek() - t0, 0) << "must not wait for the 510 ms total";
}

TEST_F(SerialPortPty, ReadEndsThirtyMsAfterTheLineWentQuiet) {
  ReadConstant(500);
  pty.Send("abc");
  pty.AwaitInput();
  wait_test::SteppedClock clock;
  char buf[10];
  int got = 0;
  const int64_t t0 = clock.Peek();
  const auto wall0 = Clock::now();
  EXPECT_TRUE(port.Read(buf, 10, &got).Ok());
  const int64_t ms = MsSince(wall0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "abc");
  EXPECT_EQ(clock.Peek() - t0, 30) << "must end on the 30 ms interval, not the 520 ms total";
  EXPECT_GE(ms, 29) << "interval time-out is 30 ms, took " << ms;
}


// A wait clock that plays a device sending the given bytes one by one, gapMs of its own time
// apart, the first at once: a wait that reaches the next byte's time moves the clock there and
// finds the byte on the line; one that does not runs out at once and moves the clock on by the
// whole wait. Nothing waits for real, so the read meets the same trickle however the process is
// scheduled.
class TrickleClock final : public plat::IWaitClock {
 public:
  TrickleClock(const Pty& pty, std::string bytes, int64_t gapMs) : pty_(pty), bytes_(std::move(bytes)), gap_(gapMs) {
    plat::SetWaitClock(this);
  }
  ~TrickleClock() override { plat::SetWaitClock(nullptr); }
  int64_t NowMs() override { return now_; }
  int64_t WaitStarts(int64_t ms) override {
    if (sent_ < bytes_.size() && (ms < 0 || now_ + ms >= next_)) {
      now_ = std::max(now_, next_);
      next_ = now_ + gap_;
      pty_.Send(bytes_.substr(sent_++, 1));
      pty_.AwaitInput();
    }
    return 0;
  }
  void WaitEnded(int64_t ms, bool ranOut) override {
    if (ranOut && ms > 0) now_ += ms;
  }
  int64_t Peek() const { return now_; }

 private:
  const Pty& pty_;
  const std::string bytes_;
  const int64_t gap_;
  size_t sent_ = 0;
  int64_t now_ = 1'000'000;
  int64_t next_ = now_;
};

TEST_F(SerialPortPty, BytesCloserThanTheIntervalKeepTheReadGoing) {
  // The bytes come 8 ms apart, closer than the 30 ms interval; the read ends as soon as the fifth
  // byte is in, long before its total.
  plat::SerialTimeouts t;
  t.readTotalConstantMs = 5000;
  ASSERT_TRUE(port.SetTimeouts(t).Ok());
  TrickleClock clock(pty, "12345", 8);
  char buf[5];
  int got = 0;
  const int64_t t0 = clock.Peek();
  EXPECT_TRUE(port.Read(buf, 5, &got).Ok());
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "12345");
  EXPECT_EQ(clock.Peek() - t0, 4 * 8);
}

TEST_F(SerialPortPty, TotalLimitEndsAReadWhileBytesStillTrickle) {
  ReadConstant(20);  // 20 + 2 * 20 = 60 ms in all
  // The bytes come 16 ms apart, within the 30 ms interval.
  TrickleClock clock(pty, std::string(40, 'x'), 16);
  char buf[20];
  int got = 0;
  const int64_t t0 = clock.Peek();
  EXPECT_TRUE(port.Read(buf, 20, &got).Ok());
  EXPECT_GE(got, 1);
  // Without the total the read would go on until the buffer is full, 304 ms on.
  EXPECT_LT(got, 20);
  EXPECT_EQ(clock.Peek() - t0, 60) << "the 60 ms total must end the read";
}

TEST_F(SerialPortPty, NoTotalLimitWaitsUntilAByteArrives) {
  plat::SerialTimeouts t;
  t.readTotalConstantMs = 0;
  t.readTotalMultiplierMs = 0;
  ASSERT_TRUE(port.SetTimeouts(t).Ok());
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pty.Send("z");
  });
  char c = 0;
  int got = 0;
  EXPECT_TRUE(port.Read(&c, 1, &got).Ok());
  device.join();
  EXPECT_EQ(got, 1);
  EXPECT_EQ(c, 'z');
}

TEST_F(SerialPortPty, WriteReachesTheDevice) {
  int written = 0;
  ASSERT_TRUE(port.Write(":e1\r", 4, &written).Ok());
  EXPECT_EQ(written, 4);
  EXPECT_EQ(pty.Take(), ":e1\r");
}

TEST_F(SerialPortPty, WriteThatCannotGoWithinItsAllowanceTimesOut) {
  // Fill the line's output queue through our own descriptor while nobody reads the master.
  int fl = ::fcntl(pty.Slave(), F_GETFL);
  ASSERT_EQ(::fcntl(pty.Slave(), F_SETFL, fl | O_NONBLOCK), 0);
  // The pty moves queued bytes on in the background: fill until it stays full for a while.
  char junk[1024] = {};
  for (int quiet = 0; quiet < 3;) {
    bool wrote = false;
    while (::write(pty.Slave(), junk, sizeof junk) > 0) wrote = true;
    quiet = wrote ? 0 : quiet + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int written = -1;
  wait_test::SteppedClock clock;
  const int64_t t0 = clock.Peek();
  const auto wall0 = Clock::now();
  plat::IoStatus s = port.Write("0123456789", 10, &written);
  const int64_t ms = MsSince(wall0);
  EXPECT_EQ(s.kind, IoErrorKind::kTimedOut);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(clock.Peek() - t0, 30 + 2 * 10) << "the write must end at its allowance";
  EXPECT_GE(ms, 45) << "allowance is 30 + 2 * 10 ms; took " << ms;
}

TEST_F(SerialPortPty, PurgeDropsReceivedInput) {
  ReadConstant(20);
  pty.Send("stale");
  pty.AwaitInput();
  ASSERT_TRUE(port.Purge(true, false).Ok());
  char buf[8];
  int got = -1;
  EXPECT_TRUE(port.Read(buf, 8, &got).Ok());
  EXPECT_EQ(got, 0);
}

TEST_F(SerialPortPty, ModemLinesAreUnsupportedOnAPty) {
  plat::IoStatus rts = port.SetRts(true);
  EXPECT_EQ(rts.kind, IoErrorKind::kUnsupported) << rts.text;
  bool cts = true;
  EXPECT_EQ(port.GetCts(&cts).kind, IoErrorKind::kUnsupported);
  EXPECT_FALSE(cts);
}

TEST(SerialPortErrors, KindsTellMistakesFromSystemFailures) {
  plat::SerialPort port;
  EXPECT_EQ(port.Open("").kind, IoErrorKind::kCallerMistake);
  plat::IoStatus missing = port.Open("/dev/no-such-serial-port");
  EXPECT_EQ(missing.kind, IoErrorKind::kSystem);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_NE(missing.text.find("No such file"), std::string::npos) << missing.text;
  EXPECT_FALSE(port.IsOpen());
  char c;
  int n = 0;
  EXPECT_EQ(port.Read(&c, 1, &n).kind, IoErrorKind::kCallerMistake);
  EXPECT_EQ(port.Write(&c, 1, &n).kind, IoErrorKind::kCallerMistake);

  // Not a terminal: it opens, but line settings cannot be applied.
  ASSERT_TRUE(port.Open("/dev/null").Ok());
  plat::IoStatus settings = port.ApplyLineSettings(9600);
  EXPECT_EQ(settings.kind, IoErrorKind::kSystem);
  EXPECT_EQ(settings.error, ENOTTY);
  EXPECT_EQ(port.ApplyLineSettings(0).kind, IoErrorKind::kCallerMistake);
  plat::SerialTimeouts bad;
  bad.readTotalConstantMs = -1;
  EXPECT_EQ(port.SetTimeouts(bad).kind, IoErrorKind::kCallerMistake);
  EXPECT_EQ(port.Open("/dev/null").kind, IoErrorKind::kCallerMistake);  // already open
}

}  // namespace
