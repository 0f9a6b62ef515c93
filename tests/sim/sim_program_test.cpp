// The tracker-sim program's contract: the "udp"/"pty" lines, the log format, shutdown on SIGTERM,
// exit 2 with the usage on standard error for bad options, exit 1 for start-up failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/sim/sim_client.h"

extern char** environ;

namespace {

using namespace sim_test;

#ifdef TRACKER_SIM_PATH
const char* kProgram = TRACKER_SIM_PATH;
#else
const char* kProgram = nullptr;
#endif

const char kSynopsis[] =
    "tracker-sim [--udp-port N] [--bind ADDR] [--pty LINK] [--profile 3.10|3.9] [--name TEXT]\n"
    "            [--time-scale X] [--seed N] [--drop-request P] [--drop-reply P]\n"
    "            [--delay-ms N] [--duplicate P] [--garble P] [--log FILE]\n";

// A spawned tracker-sim with its standard output and error on pipes.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kProgram));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram, &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(out_);
    ::close(err_);
  }

  // One line of standard output (without the LF), waiting at most timeoutMs.
  std::string ReadLine(int timeoutMs = 5000) {
    std::string line;
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
      const int64_t left = deadline - NowMs();
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return line;
      char c;
      if (::read(out_, &c, 1) != 1) return line;
      if (c == '\n') return line;
      line += c;
    }
  }
  // Waits for the exit; returns the status code, or -1 when killed by a signal.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  static std::string ReadAll(int fd) {
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  std::string Stdout() { return ReadAll(out_); }
  std::string Stderr() { return ReadAll(err_); }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

std::string TempDir() {
  char dir[] = "/tmp/sim_prog_XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  return dir;
}

bool IsDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "<prefix><digits>": the number, or -1.
long NumberAfter(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix, 0) != 0 || !IsDigits(line.substr(prefix.size()))) return -1;
  return std::stol(line.substr(prefix.size()));
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string f; std::getline(ss, f, sep);) out.push_back(f);
  return out;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

class SimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kProgram) GTEST_SKIP() << "built without TRACKER_SIM_PATH";
  }
};

TEST_F(SimProgram, ServesLogsAndExitsZeroOnSigterm) {
  const std::string dir = TempDir();
  const std::string logPath = dir + "/frames.log";
  Program p({"--udp-port", "0", "--log", logPath});
  const std::string line = p.ReadLine();
  const long portNumber = NumberAfter(line, "udp ");
  ASSERT_GT(portNumber, 0) << line;
  const uint16_t port = static_cast<uint16_t>(portNumber);
  UdpClient c;
  EXPECT_EQ(c.Exchange(":e1\r", port), "=030A01\r");
  EXPECT_EQ(c.Exchange(":C19000\r", port), "=\r");
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Stdout(), "") << "nothing after the udp line";

  const auto lines = Lines(logPath);
  ASSERT_EQ(lines.size(), 4u);
  const std::string cp = std::to_string(c.Port());
  const char* expect[] = {" < ", ":e1\\r", " > ", "=030A01\\r", " < ", ":C19000\\r", " > ", "=\\r"};
  for (size_t i = 0; i < 4; ++i) {
    const auto fields = Split(lines[i], ' ');
    ASSERT_EQ(fields.size(), 4u) << lines[i];
    EXPECT_TRUE(IsDigits(fields[0]) && IsDigits(fields[2])) << lines[i];
    const std::string tail = std::string(expect[2 * i]) + cp + " " + expect[2 * i + 1];
    EXPECT_NE(lines[i].find(tail), std::string::npos) << lines[i] << " should end in " << tail;
  }
  ::unlink(logPath.c_str());
  ::rmdir(dir.c_str());
}

// Without options: UDP on 0.0.0.0:11880, profile 3.10, no faults; reachable on loopback.
TEST_F(SimProgram, DefaultsServeOnTheWildcardAddressAndPort11880) {
  if (!OnlyLoopbackIsUp()) GTEST_SKIP() << "binds 0.0.0.0: run inside scripts/netns.sh";
  Program p({});
  const std::string line = p.ReadLine();
  if (line.empty()) {
    ASSERT_EQ(p.Wait(), 1);
    GTEST_SKIP() << "port 11880 is taken in this namespace: " << p.Stderr();
  }
  EXPECT_EQ(line, "udp 11880");
  UdpClient c;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(c.Exchange(":e1\r", 11880), "=030A01\r");
  c.Send(":e1\r", 11880, "127.0.0.2");  // any local address reaches the wildcard socket
  std::string from;
  const auto r = c.Receive(1000, &from);
  ASSERT_TRUE(r);
  EXPECT_EQ(S(*r), "=030A01\r");
  EXPECT_EQ(from, "127.0.0.2");
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Stdout(), "");
}

TEST_F(SimProgram, PtyLineAndLinkRemovedOnSigint) {
  const std::string dir = TempDir();
  const std::string link = dir + "/tracker";
  Program p({"--udp-port", "0", "--bind", "127.0.0.1", "--pty", link, "--profile", "3.9"});
  const std::string udp = p.ReadLine();
  const std::string pty = p.ReadLine();
  EXPECT_GT(NumberAfter(udp, "udp "), 0) << udp;
  ASSERT_GE(NumberAfter(pty, "pty /dev/pts/"), 0) << pty;
  char target[256] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ("pty " + std::string(target), pty);
  {
    PtyClient host(link);
    EXPECT_EQ(host.Exchange(":e1\r"), "=03090A\r");
  }
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 0);
  struct stat st;
  EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind";
  ::rmdir(dir.c_str());
}

TEST_F(SimProgram, AcceptsTheLimitsOfEveryOption) {
  Program p({"--udp-port", "0", "--bind", "127.0.0.1", "--name", std::string(32, 'N'), "--time-scale", "0.5",
             "--seed", "18446744073709551615", "--drop-request", "0", "--drop-reply", "0", "--delay-ms", "0",
             "--duplicate", "0", "--garble", "0", "--profile", "3.10"});
  const std::string line = p.ReadLine();
  ASSERT_EQ(line.rfind("udp ", 0), 0u) << line;
  UdpClient c;
  EXPECT_EQ(c.Exchange(":e1\r", static_cast<uint16_t>(std::stoi(line.substr(4)))), "=030A01\r");
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
}

TEST_F(SimProgram, BadOptionsExitTwoWithUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"positional"},
      {"--udp-port"},
      {"--udp-port", "65536"},
      {"--udp-port", "-1"},
      {"--udp-port", "12x"},
      {"--udp-port", "0", "--udp-port", "0"},
      {"--bind", "127.0.0"},
      {"--bind", "127.0.0.256"},
      {"--profile", "3.11"},
      {"--name", std::string(33, 'N')},
      {"--time-scale", "0"},
      {"--time-scale", "-1"},
      {"--time-scale", "nan"},
      {"--time-scale", "inf"},
      {"--seed", "18446744073709551616"},
      {"--seed", "-1"},
      {"--drop-request", "1.5"},
      {"--drop-reply", "-0.1"},
      {"--delay-ms", "600001"},
      {"--duplicate", "x"},
      {"--garble", ""},
      {"--log"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    Program p(args);
    EXPECT_EQ(p.Wait(), 2) << shown;
    EXPECT_EQ(p.Stdout(), "") << shown;
    EXPECT_NE(p.Stderr().find(kSynopsis), std::string::npos) << shown;
  }
}

TEST_F(SimProgram, StartFailuresExitOne) {
  const std::string dir = TempDir();
  const std::string file = dir + "/plain";
  std::ofstream(file) << "x";
  UdpClient taken;  // holds 127.0.0.1:<port> without SO_REUSEADDR
  const std::vector<std::vector<std::string>> cases = {
      {"--bind", "127.0.0.1", "--udp-port", std::to_string(taken.Port())},
      {"--udp-port", "0", "--log", dir + "/no/such/dir/log"},
      {"--udp-port", "0", "--pty", file},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    Program p(args);
    EXPECT_EQ(p.Wait(), 1) << shown;
    EXPECT_EQ(p.Stdout(), "") << shown;
    const std::string err = p.Stderr();
    EXPECT_FALSE(err.empty()) << shown;
    EXPECT_EQ(err.find("usage"), std::string::npos) << shown;
  }
  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
}

// The program serves only to log: once its log file cannot be written it says why and exits 1.
TEST_F(SimProgram, LogWriteFailureExitsOneWithTheReason) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  Program p({"--udp-port", "0", "--bind", "127.0.0.1", "--log", "/dev/full"});
  const long port = NumberAfter(p.ReadLine(), "udp ");
  ASSERT_GT(port, 0);
  UdpClient c;
  c.Send(":e1\r", static_cast<uint16_t>(port));
  EXPECT_EQ(p.Wait(), 1);
  const std::string err = p.Stderr();
  EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
  EXPECT_EQ(err.find("usage"), std::string::npos) << err;
}

}  // namespace
