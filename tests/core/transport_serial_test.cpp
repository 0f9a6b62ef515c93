// The serial stream over a pseudo-terminal: the line settings Open applies, the pause before
// opening a closed port (virtual clock), the port closed again when it cannot be configured, the
// quiet modem lines of a pty, and reads under the link's time-out (real polls of tens of ms).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/stream_serial.h"
#include "platform/std/debug_output.h"
#include "platform/std/serial_port.h"
#include "platform/std/test_time_source.h"
#include "tests/platform/wait_clock.h"

namespace {

using HV::CStreamComm_WinComPort;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Runs fn on a thread of its own without the privileges that let root ignore file modes and
// exclusive ports (capabilities belong to each thread), so the test meets what a user meets.
// False when they could not be dropped.
template <class Fn>
bool RunAsUser(Fn fn) {
  bool dropped = false;
  std::thread t([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SYS_ADMIN})
      data[cap / 32].effective &= ~(1u << (cap % 32));
    if (::syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    fn();
  });
  t.join();
  return dropped;
}

// The test plays the device on the pty's master; its own slave descriptor reads settings back.
class SerialStreamPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  std::unique_ptr<CStreamComm_WinComPort> Make(int baud, int timeoutMs = 50) {
    HV::SerialStreamCommParam p;
    p.portName = path_;
    p.baudRate = baud;
    p.timeoutMs = timeoutMs;
    return std::make_unique<CStreamComm_WinComPort>(p);
  }
  int LineBaud() const {
    int baud = 0;
    EXPECT_TRUE(plat::ReadLineSpeed(slave_, &baud).Ok());
    return baud;
  }
  void Send(const std::string& s) const { ASSERT_EQ(::write(master_, s.data(), s.size()), (ssize_t)s.size()); }
  std::string Take() const {
    char buf[256];
    ssize_t k = ::read(master_, buf, sizeof buf);
    return k > 0 ? std::string(buf, static_cast<size_t>(k)) : std::string();
  }

  plat::ScopedTestTime time_;
  int master_ = -1, slave_ = -1;
  std::string path_;
};

TEST_F(SerialStreamPty, OpenPausesThenAppliesRaw8N1AtTheChosenRate) {
  // Requested rate -> rate the line gets: listed rates stay, anything else falls back to 9600.
  struct Case {
    int requested, expected;
  } cases[] = {{230400, 9600}, {115200, 115200}, {256000, 256000}, {14400, 14400},
               {128000, 128000}, {110, 110},     {0, 9600},        {-1, 9600}};
  for (Case c : cases) {
    auto s = Make(c.requested);
    int64_t slept = time_->SleptMs();
    ASSERT_TRUE(s->Open()) << c.requested;
    EXPECT_EQ(time_->SleptMs() - slept, 1000);
    EXPECT_TRUE(s->IsOpen());
    EXPECT_EQ(LineBaud(), c.expected) << "requested " << c.requested;
    EXPECT_EQ(s->GetBaudRate(), c.expected);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave_, &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    s->Close();
    EXPECT_FALSE(s->IsOpen());
  }
}

TEST_F(SerialStreamPty, OpeningAnOpenPortNeitherPausesNorReconfigures) {
  auto s = Make(115200);
  ASSERT_TRUE(s->Open());
  int64_t slept = time_->SleptMs();
  // Someone changes the line; a second Open must leave it as it is.
  termios t{};
  ASSERT_EQ(::tcgetattr(slave_, &t), 0);
  cfsetospeed(&t, B19200);
  cfsetispeed(&t, B19200);
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
  EXPECT_TRUE(s->Open());
  EXPECT_EQ(time_->SleptMs(), slept);
  EXPECT_EQ(LineBaud(), 19200);
}

TEST_F(SerialStreamPty, MissingPortFailsAfterThePause) {
  HV::SerialStreamCommParam p;
  p.portName = "/dev/ttyUSB-no-such-port";
  p.baudRate = 115200;
  CStreamComm_WinComPort s(p);
  EXPECT_FALSE(s.Open());
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(time_->SleptMs(), 1000);
  EXPECT_FALSE(s.Open());
  EXPECT_EQ(time_->SleptMs(), 2000);  // still closed, so the next Open pauses again
}

TEST_F(SerialStreamPty, PortThatCannotBeConfiguredIsClosedAgain) {
  // /dev/null opens but takes no line settings: the stream must not report open, and a later
  // Open tries (and pauses) again instead of answering true for a half-configured port.
  HV::SerialStreamCommParam p;
  p.portName = "/dev/null";
  p.baudRate = 115200;
  CStreamComm_WinComPort s(p);
  EXPECT_FALSE(s.Open());
  EXPECT_FALSE(s.IsOpen());
  EXPECT_FALSE(s.Open());
  EXPECT_EQ(time_->SleptMs(), 2000);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_FALSE(s.Write("x", 1));
}

TEST_F(SerialStreamPty, ClosedPortAnswersNothing) {
  auto s = Make(115200);
  char c;
  EXPECT_EQ(s->Read(&c, 1), 0);
  EXPECT_FALSE(s->Write("x", 1));
  EXPECT_EQ(s->GetBaudRate(), 0);
  EXPECT_FALSE(s->SetBaudRate(9600));
  EXPECT_FALSE(s->GetCTS());
  s->SetRTS(true);
  s->ClearRx();
  s->ClearTx();
}

TEST_F(SerialStreamPty, ModemLinesOfAPtyFailQuietly) {
  auto s = Make(115200);
  plat::ScopedDebugCapture trace;
  ASSERT_TRUE(s->Open());
  s->SetRTS(true);
  EXPECT_FALSE(s->GetCTS());
  s->SetRTS(false);
  EXPECT_TRUE(trace.Lines().empty());
  EXPECT_TRUE(s->IsOpen());
}

TEST_F(SerialStreamPty, BytesTravelBothWays) {
  auto s = Make(115200);
  ASSERT_TRUE(s->Open());
  ASSERT_TRUE(s->Write(":e1\r", 4));
  EXPECT_EQ(Take(), ":e1\r");
  Send("=000");
  char buf[4];
  EXPECT_EQ(s->Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "=000");
}

TEST_F(SerialStreamPty, ReadTimesOutAfterTheLinkTimeOutPlusTwoMsPerByte) {
  auto s = Make(115200, 40);
  ASSERT_TRUE(s->Open());
  // Where the read ended is read on the wait clock, which only its waits move; the wall shows it
  // really waited.
  wait_test::SteppedClock clock;
  const int64_t t0 = clock.Peek();
  char c;
  const auto wall0 = Clock::now();
  EXPECT_EQ(s->Read(&c, 1), 0);
  const int64_t ms = MsSince(wall0);
  EXPECT_EQ(clock.Peek() - t0, 40 + 2 * 1) << "the read must end at its time-out";
  EXPECT_GE(ms, 41) << "expected 40 + 2 * 1 ms, took " << ms;
}

TEST_F(SerialStreamPty, TimeOutZeroWaitsUntilBytesArrive) {
  EXPECT_EQ(CStreamComm_WinComPort::TimeoutsFor(0).readTotalConstantMs, 4294967294);
  EXPECT_EQ(CStreamComm_WinComPort::TimeoutsFor(200).readTotalConstantMs, 200);
  auto s = Make(115200, 0);
  ASSERT_TRUE(s->Open());
  // The clock starts before the device does, so the byte is sent at least 60 ms after it however
  // the threads are scheduled; a read that did not wait would come back empty.
  auto t0 = Clock::now();
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Send("=");
  });
  char c = 0;
  EXPECT_EQ(s->Read(&c, 1), 1);
  EXPECT_GE(MsSince(t0), 60);
  device.join();
  EXPECT_EQ(c, '=');
}

TEST_F(SerialStreamPty, ClearRxDropsInputThatArrived) {
  auto s = Make(115200, 20);
  ASSERT_TRUE(s->Open());
  Send("=late\r");
  pollfd arrived{slave_, POLLIN, 0};  // the input is on the line, however late the pty delivers it
  ASSERT_EQ(::poll(&arrived, 1, -1), 1);
  s->ClearRx();
  char buf[8];
  EXPECT_EQ(s->Read(buf, 8), 0);
}

TEST_F(SerialStreamPty, SetBaudRateTakesAnyRateWhileOpen) {
  auto s = Make(115200);
  ASSERT_TRUE(s->Open());
  for (int rate : {57600, 250000, 9600}) {
    EXPECT_TRUE(s->SetBaudRate(rate)) << rate;
    EXPECT_EQ(LineBaud(), rate);
    EXPECT_EQ(s->GetBaudRate(), rate);
  }
  EXPECT_FALSE(s->SetBaudRate(0));  // 0 would hang the line up
  EXPECT_EQ(LineBaud(), 9600);
}

TEST_F(SerialStreamPty, WriteCutShortByItsAllowanceFails) {
  auto s = Make(115200);
  ASSERT_TRUE(s->Open());
  // Nobody reads the master: fill the line through our own descriptor first.
  ASSERT_EQ(::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK), 0);
  // The pty moves queued bytes on in the background: fill until it stays full for a while.
  char junk[1024] = {};
  for (int quiet = 0; quiet < 3;) {
    bool wrote = false;
    while (::write(slave_, junk, sizeof junk) > 0) wrote = true;
    quiet = wrote ? 0 : quiet + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  wait_test::SteppedClock clock;
  const int64_t t0 = clock.Peek();
  EXPECT_FALSE(s->Write(":f1\r", 4));
  EXPECT_EQ(clock.Peek() - t0, 30 + 2 * 4) << "the write must end at its allowance";
}

TEST_F(SerialStreamPty, FailedOpenTracesWhyThePortWasRefused) {
  // A port that is missing, forbidden, taken by another program or no serial port at all: the
  // trace line names the port and the reason.
  char forbidden[] = "/tmp/serial_forbidden_XXXXXX";
  const int fd = ::mkstemp(forbidden);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_EQ(::chmod(forbidden, 0), 0);
  auto holder = Make(115200);  // holds the pty for exclusive use
  ASSERT_TRUE(holder->Open());
  struct Case {
    std::string port;
    bool asUser;
    std::string line;
  };
  const Case cases[] = {
      {"/dev/ttyUSB-no-such-port", false,
       "Serial /dev/ttyUSB-no-such-port: open failed: open /dev/ttyUSB-no-such-port: No such file or directory"},
      {forbidden, true, std::string("Serial ") + forbidden + ": open failed: open " + forbidden + ": Permission denied"},
      {path_, true, "Serial " + path_ + ": open failed: open " + path_ + ": Device or resource busy"},
      {"/dev/null", false, "Serial /dev/null: open (line settings) failed: tcgetattr: Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    HV::SerialStreamCommParam p;
    p.portName = c.port;
    p.baudRate = 115200;
    CStreamComm_WinComPort s(p);
    plat::ScopedDebugCapture trace;
    bool opened = true;
    if (c.asUser) {
      ASSERT_TRUE(RunAsUser([&] { opened = s.Open(); })) << "could not drop privileges";
    } else {
      opened = s.Open();
    }
    EXPECT_FALSE(opened) << c.port;
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{c.line});
  }
  ::unlink(forbidden);
}

TEST_F(SerialStreamPty, ReadAndWriteFailuresTraceTheirReasonButATimeOutDoesNot) {
  auto s = Make(115200, 20);
  plat::ScopedDebugCapture trace;
  char c;
  EXPECT_FALSE(s->Write("x", 1));
  EXPECT_EQ(trace.Lines(), std::vector<std::string>{"Serial " + path_ + ": write failed: link not open"});
  trace.Clear();
  ASSERT_TRUE(s->Open());
  EXPECT_EQ(s->Read(&c, 1), 0);  // the device says nothing: a time-out, no failure
  EXPECT_TRUE(trace.Lines().empty());
  // The device goes away (the other end of the line hangs up).
  ::close(master_);
  master_ = -1;
  EXPECT_EQ(s->Read(&c, 1), 0);
  EXPECT_FALSE(s->Write("x", 1));
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"Serial " + path_ + ": read failed: read: Input/output error",
                                                     "Serial " + path_ + ": write failed: write: Input/output error"}));
}

}  // namespace
