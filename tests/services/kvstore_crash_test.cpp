// A save killed at any of its steps (a crash, a power cut seen from the file system's side) must
// leave either the old or the new settings file, whole. Each case forks a child that saves and
// kills itself at the n-th step of the save, for every n until a save runs to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/std/exception.h"

#include "services/kvstore.h"
#include "services/settings_folder.h"

namespace {

using KVStoreCrashTest = SettingsFolderTest;

// Runs body in a child process that never returns into the test runner: it exits with body's
// code, or 1 when body throws.
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 1;
  try {
    code = body();
  } catch (...) {
  }
  ::_exit(code);
}

// Enough profiles that the file takes several write calls.
void Fill(CKVStore& s) {
  for (int i = 0; i < 50; ++i) {
    const std::string name = "profile " + std::to_string(i) + " \u00E9t\u00E9 " + std::string(4500, 'x');
    const KVItemRef ref = s.FindOrAddItem("p.aph", "name", name);
    s.SetItemString(ref, "name", name);
    s.SetItemDouble(ref, "exposure", 30.5 + i);
  }
  s.SetInt("cxn.timeoutms", 250);
}

TEST_F(KVStoreCrashTest, ASaveKilledAtAnyStepLeavesTheOldOrTheNewFileWhole) {
  struct Start {
    const char* name;
    bool exists;
    std::string bytes;
  };
  const Start starts[] = {
      {"no file", false, ""},
      {"good file", true, Bom(R"({"lang_code":"de","cxn.timeoutms":100})")},
      {"unreadable file", true, R"({"lang_code":"de",)"},
  };
  for (const Start& start : starts) {
    std::string expectedNew;
    int steps = 0;
    for (int killAt = 1;; ++killAt) {
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directory(dir_);
      if (start.exists) WriteFile(start.bytes);
      if (expectedNew.empty()) {
        CKVStore s(false);
        Fill(s);
        expectedNew = CKVStore::ToFileText(s.Root());
        ASSERT_GT(expectedNew.size(), 3u * 65536) << "the file should take several writes";
      }

      const pid_t pid = Spawn([&] {
        int step = 0;
        CKVStore::SetSaveHookForTesting([&](CKVStore::SaveStep) {
          if (++step == killAt) ::raise(SIGKILL);
        });
        CKVStore s(false);
        Fill(s);
        s.Save();
        return 0;
      });
      ASSERT_GE(pid, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << start.name << " step " << killAt;

      SCOPED_TRACE(std::string(start.name) + ", killed at step " + std::to_string(killAt));
      if (Exists("Settings.txt")) {
        const std::string now = ReadFile();
        EXPECT_TRUE(now == expectedNew || (start.exists && now == start.bytes)) << now.size() << " bytes";
      } else {
        EXPECT_FALSE(start.exists) << "the file vanished";
      }
      if (Exists("Settings.txt.bad")) {
        EXPECT_EQ(ReadFile("Settings.txt.bad"), start.bytes);
      }
      if (!killed) {
        EXPECT_EQ(ReadFile(), expectedNew);
        EXPECT_EQ(Exists("Settings.txt.bad"), start.bytes == starts[2].bytes);
        break;
      }
      // Whatever a killed save left behind, the next one works and cleans up.
      CKVStore(true).SetInt("after", 1);
      EXPECT_FALSE(Exists("Settings.txt.tmp"));
      EXPECT_FALSE(Exists("Settings.txt.bad.1")) << "the unreadable file was kept twice";
      EXPECT_EQ(CKVStore(true).GetInt("after", 0), 1);
      ++steps;
      ASSERT_LT(killAt, 50);
    }
    EXPECT_GE(steps, 6) << start.name;  // every step, several writes among them, was interrupted
  }
}


// A disk that fills up in the middle of the file: the process may write only so many bytes.
TEST_F(KVStoreCrashTest, AWriteThatRunsOutOfSpaceRaisesTheSystemsTextAndKeepsTheOldFile) {
  const std::string old = Bom(R"({"lang_code":"de"})");
  WriteFile(old);
  const pid_t pid = Spawn([] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    const rlimit limit{70000, 70000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CKVStore s(false);
    Fill(s);
    try {
      s.Save();
    } catch (const HV::Exception& e) {
      return std::string(e.what()).find("File too large") != std::string::npos ? 0 : 3;
    }
    return 2;  // the save claimed success
  });
  ASSERT_GE(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no exception, 3: not the system's text";
  EXPECT_EQ(ReadFile(), old);
  EXPECT_FALSE(Exists("Settings.txt.tmp"));
}

// Two copies of the program saving at once: each save is whole, and a reader never meets a
// partial file.
TEST_F(KVStoreCrashTest, ProcessesSavingAtOnceNeverLeaveAMixedFile) {
  CKVStore(true).SetInt("writer", -1);
  std::vector<pid_t> children;
  for (int w = 0; w < 3; ++w) {
    const pid_t pid = Spawn([w] {
      for (int i = 0; i < 15; ++i) {
        CKVStore s(false);
        s.SetInt("writer", w);
        s.SetString("pad", std::string(20000 + 5000 * w, static_cast<char>('a' + w)));
        s.Save();
      }
      return 0;
    });
    ASSERT_GE(pid, 0);
    children.push_back(pid);
  }
  int reads = 0;
  size_t finished = 0;
  while (finished < children.size()) {
    for (pid_t& pid : children) {
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
        pid = 0;
        ++finished;
      }
    }
    CKVStore::Json root;
    ASSERT_TRUE(CKVStore::ParseFileText(ReadFile(), root)) << "read " << reads;
    const int w = root.value("writer", -2);
    if (w >= 0) {
      ASSERT_EQ(root.value("pad", std::string()), std::string(20000 + 5000 * w, static_cast<char>('a' + w)));
    }
    ++reads;
  }
}

}  // namespace
