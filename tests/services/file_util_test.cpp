#include "services/file_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/std/exception.h"
#include "services/settings_folder.h"
#include "services/wifi_util.h"

namespace {

using FileUtilTest = SettingsFolderTest;
namespace fs = std::filesystem;

TEST_F(FileUtilTest, PathsHangOffTheProgramsFolder) {
  EXPECT_EQ(GetAppDir(), dir_.string());
  EXPECT_EQ(GetLogDir(), (dir_ / "logs").string());
  EXPECT_EQ(GetLocalizedResourcePath("a.png", "img"), (dir_ / "LocalizedResource" / "img" / "a.png").string());
  SetAppVersionText("1.0");  // kept nowhere
}

TEST_F(FileUtilTest, StartUpFilesAreCopiedIntoTheConfigFolderOverExistingOnes) {
  const fs::path config = dir_ / "config";
  fs::create_directories(config / "sub");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  CopyStartUpFiles();  // no "StartUp" folder: nothing happens
  EXPECT_TRUE(fs::is_empty(config / "sub"));

  fs::create_directories(dir_ / "StartUp" / "sub" / "deeper");
  WriteFile("top", "StartUp/a.txt");
  WriteFile("new", "StartUp/sub/b.txt");
  WriteFile("deep", "StartUp/sub/deeper/c.txt");
  WriteFile("old", "config/sub/b.txt");
  CopyStartUpFiles();
  EXPECT_EQ(ReadFile("config/a.txt"), "top");
  EXPECT_EQ(ReadFile("config/sub/b.txt"), "new");
  EXPECT_EQ(ReadFile("config/sub/deeper/c.txt"), "deep");

  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(FileUtilTest, AFileThatCannotBeCopiedEndsTheCopyWithTheSystemsText) {
  fs::create_directories(dir_ / "src");
  fs::create_directories(dir_ / "dst" / "x.txt" / "inner");  // a folder where the file should go
  WriteFile("x", "src/x.txt");
  try {
    CopyFolderContents((dir_ / "src").string(), (dir_ / "dst").string());
    ADD_FAILURE() << "no exception";
  } catch (const HV::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("x.txt"), std::string::npos) << e.what();
  }
}

TEST(WifiUtil, TheHostsWifiIsNeverKnownHere) {
  EXPECT_FALSE(IsWifiAvailable());
  EXPECT_EQ(GetWifiSsid(), "");
  EXPECT_FALSE(CanOpenWifiSettings());
  OpenWifiSettings();
}

}  // namespace
