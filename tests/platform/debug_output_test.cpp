// The default debug-output sink: silent unless the environment has LUMIVOR_TRACE=1, then one line
// per message on standard error. The switch is read once per process, so each case runs this test
// program again as a child with the environment under test and reads what the child wrote.
#include "platform/std/debug_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr char kChildTest[] = "DebugOutputChild.DISABLED_WritesThroughTheDefaultSink";

// Runs this program's child test with LUMIVOR_TRACE set to value (unset when null); returns what
// the child wrote on standard error, and its exit status in *status.
std::string RunChild(const char* value, int* status) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LUMIVOR_TRACE=", 14) != 0) env.emplace_back(*e);
  if (value) env.push_back(std::string("LUMIVOR_TRACE=") + value);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string filter = std::string("--gtest_filter=") + kChildTest;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "<pipe failed>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string out;
  if (rc == 0) {
    char buf[512];
    ssize_t k;
    while ((k = ::read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(k));
    ::waitpid(pid, status, 0);
  } else {
    out = "<spawn failed>";
  }
  ::close(pipeFds[0]);
  return out;
}

// Run only as the child of DebugOutputSink.WritesToStandardErrorOnlyWhenSwitchedOn.
TEST(DebugOutputChild, DISABLED_WritesThroughTheDefaultSink) {
  plat::SetDebugSink({});  // the default sink
  plat::DebugOutput("Conv: Cmd=4 [:e1\\r] Resp=8 [=0A1B2C\\r] Ms=30 Retry=0");
  plat::DebugOutput("  Backlash: done compensating");
}

TEST(DebugOutputSink, WritesToStandardErrorOnlyWhenSwitchedOn) {
  struct Case {
    const char* value;  // LUMIVOR_TRACE, null: not set
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"0", ""},
      {"yes", ""},
      {"1",
       "Conv: Cmd=4 [:e1\\r] Resp=8 [=0A1B2C\\r] Ms=30 Retry=0\n"
       "  Backlash: done compensating\n"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string err = RunChild(c.value, &status);
    const std::string what = c.value ? std::string("LUMIVOR_TRACE=") + c.value : "LUMIVOR_TRACE unset";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": child failed\n" << err;
    EXPECT_EQ(err, c.expected) << what;
  }
}

TEST(DebugCapture, ASinkTakenWhileCapturingStaysSafeAfterTheCaptureEnds) {
  // DebugOutput copies the sink under its lock and calls the copy outside it, so a capture may
  // end between the two: the copy must still be safe to call (AddressSanitizer watches).
  plat::DebugSink taken;
  std::vector<std::string> seen;
  {
    plat::ScopedDebugCapture capture;
    taken = plat::SetDebugSink({});
    plat::SetDebugSink(taken);
    taken("while capturing");
    seen = capture.Lines();
  }
  taken("after the capture ended");
  EXPECT_EQ(seen, std::vector<std::string>{"while capturing"});
}

TEST(DebugCapture, CapturesComeAndGoWhileThreadsTrace) {
  // Threads trace without pause while captures are made and dropped, nested two deep; each
  // capture holds only whole lines that were written.
  std::atomic<bool> stop{false};
  std::vector<std::thread> tracers;
  for (int t = 0; t < 3; ++t) {
    tracers.emplace_back([&stop] {
      while (!stop) {
        plat::DebugOutput("Conv: Cmd=4 [:e1\\r] Resp=8 [=0A1B2C\\r] Ms=30 Retry=0");
        std::this_thread::yield();
      }
    });
  }
  size_t lines = 0;
  int bad = 0;
  for (int round = 0; round < 300 || (lines == 0 && round < 1'000'000); ++round) {
    plat::ScopedDebugCapture outer;
    {
      plat::ScopedDebugCapture inner;
      std::this_thread::yield();
      const std::vector<std::string> got = inner.Lines();
      for (const std::string& line : got)
        if (line != "Conv: Cmd=4 [:e1\\r] Resp=8 [=0A1B2C\\r] Ms=30 Retry=0") ++bad;
      lines += got.size();
    }
    std::this_thread::yield();
    lines += outer.Lines().size();
  }
  stop = true;
  for (std::thread& t : tracers) t.join();
  EXPECT_GT(lines, 0u);
  EXPECT_EQ(bad, 0);
}

}  // namespace
