#include "platform/std/app_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lumi-app-XXXXXX").string();
    path = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Sets an environment variable for one scope (unset when value is null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(AppFolder, ExecutableDirIsTheAbsoluteFolderOfTheProgram) {
  const std::string dir = plat::ExecutableDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_NE(dir.back(), '/');
  EXPECT_TRUE(fs::exists(fs::path(dir) / "test_platform"));
  plat::SetExecutableDirOverride("/some/where");
  EXPECT_EQ(plat::ExecutableDir(), "/some/where");
  plat::SetExecutableDirOverride("");
  EXPECT_EQ(plat::ExecutableDir(), dir);
}

TEST(AppFolder, SettingsGoBesideTheProgramWhenWritableElseToTheXdgConfigFolder) {
  struct Case {
    bool writable;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {true, "/cfg", "/home/u", "/opt/lumi/bin"},
      {false, "/cfg", "/home/u", "/cfg/lumivor-console"},
      {false, "/cfg/", "/home/u", "/cfg/lumivor-console"},
      {false, nullptr, "/home/u", "/home/u/.config/lumivor-console"},
      {false, "", "/home/u", "/home/u/.config/lumivor-console"},
      {false, "relative/cfg", "/home/u", "/home/u/.config/lumivor-console"},  // XDG allows only absolute
      {false, nullptr, nullptr, "/opt/lumi/bin"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::ChooseSettingsDir("/opt/lumi/bin", c.writable, c.xdg, c.home), c.expected) << c.expected;
}

TEST(AppFolder, TheFallbackSettingsFolderIsCreatedWhenMissing) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const fs::path xdg = tmp.path / "config";
  ScopedEnv env("XDG_CONFIG_HOME", xdg.c_str());
  plat::SetExecutableDirOverride((tmp.path / "no-such-folder").string());  // cannot be written
  EXPECT_EQ(plat::SettingsDir(), (xdg / "lumivor-console").string());
  EXPECT_TRUE(fs::is_directory(xdg / "lumivor-console"));
  plat::SetExecutableDirOverride(tmp.path.string());
  EXPECT_EQ(plat::SettingsDir(), tmp.path.string());
  plat::SetExecutableDirOverride("");
}

TEST(AppFolder, ResourcesLieBesideTheProgramOrInTheInstalledShareFolder) {
  TempDir tmp;
  const fs::path bin = tmp.path / "bin";
  const fs::path share = tmp.path / "share" / "lumivor-console";
  fs::create_directories(bin);
  fs::create_directories(share / "help");
  std::ofstream(share / "lang.lng") << "[]";
  plat::SetExecutableDirOverride(bin.string());
  EXPECT_EQ(plat::ResourcePath("lang.lng"), (share / "lang.lng").string());
  EXPECT_EQ(plat::ResourcePath("help"), (share / "help").string());
  EXPECT_EQ(plat::ResourcePath("missing.txt"), (bin / "missing.txt").string());
  std::ofstream(bin / "lang.lng") << "[]";  // a build tree: beside the program wins
  EXPECT_EQ(plat::ResourcePath("lang.lng"), (bin / "lang.lng").string());
  plat::SetExecutableDirOverride("");
}

}  // namespace
