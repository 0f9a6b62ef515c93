// A save killed at any of its steps (a crash, a power cut seen from the file system's side) must
// leave either the old or the new settings file, whole. Each case forks a child that saves and
// kills itself at the n-th step of the save, for every n until a save runs to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "services/kvstore.h"
#include "services/settings_folder.h"

namespace {

using KVStoreCrashTest = SettingsFolderTest;

// Enough profiles that the file takes several write calls.
void Fill(CKVStore& s) {
  for (int i = 0; i < 400; ++i) {
    const std::string name = "profile " + std::to_string(i) + " \u00E9t\u00E9 " + std::string(500, 'x');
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

      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int step = 0;
        CKVStore::SetSaveHookForTesting([&](CKVStore::SaveStep) {
          if (++step == killAt) ::raise(SIGKILL);
        });
        CKVStore s(false);
        Fill(s);
        s.Save();
        ::_exit(0);
      }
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
      EXPECT_EQ(CKVStore(true).GetInt("after", 0), 1);
      ++steps;
      ASSERT_LT(killAt, 50);
    }
    EXPECT_GE(steps, 6) << start.name;  // every step, several writes among them, was interrupted
  }
}

}  // namespace
