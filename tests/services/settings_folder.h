// A fresh, empty folder that stands in for the executable's folder (and so holds Settings.txt)
// for one test, removed afterwards; with helpers to read and write whole files in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/std/app_folder.h"

class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumi-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    plat::SetExecutableDirOverride(dir_.string());
  }
  void TearDown() override {
    plat::SetExecutableDirOverride("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path PathOf(const std::string& name) const { return dir_ / name; }
  std::filesystem::path SettingsPath() const { return PathOf("Settings.txt"); }

  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

  std::string ReadFile(const std::string& name = "Settings.txt") const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void WriteFile(const std::string& bytes, const std::string& name = "Settings.txt") const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  static std::string Bom(const std::string& json) { return "\xEF\xBB\xBF" + json; }

  std::filesystem::path dir_;
};
