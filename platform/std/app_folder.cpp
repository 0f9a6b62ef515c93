#include "platform/std/app_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace plat {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string RealExecutableDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return ".";
  return exe.parent_path().string();
}

const char* HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw ? pw->pw_dir : nullptr;
}

}  // namespace

std::string ExecutableDir() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  static const std::string real = RealExecutableDir();
  return real;
}

void SetExecutableDirOverride(std::string dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = std::move(dir);
}

std::string ChooseSettingsDir(const std::string& exeDir, bool exeDirWritable, const char* xdgConfigHome,
                              const char* home) {
  if (exeDirWritable) return exeDir;
  std::string base;
  if (xdgConfigHome && xdgConfigHome[0] == '/') base = xdgConfigHome;
  else if (home && home[0] == '/') base = std::string(home) + "/.config";
  else return exeDir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/lumivor-console";
}

std::string SettingsDir() {
  const std::string exeDir = ExecutableDir();
  const bool writable = ::access(exeDir.c_str(), W_OK) == 0;
  const std::string dir = ChooseSettingsDir(exeDir, writable, std::getenv("XDG_CONFIG_HOME"), HomeDir());
  if (dir != exeDir) {
    std::error_code ec;  // a failure shows when the settings are saved
    std::filesystem::create_directories(dir, ec);
  }
  return dir;
}

std::string ResourcePath(std::string_view name) {
  namespace fs = std::filesystem;
  const fs::path exeDir = ExecutableDir();
  const fs::path beside = exeDir / name;
  std::error_code ec;
  if (fs::exists(beside, ec)) return beside.string();
  const fs::path shared = (exeDir / ".." / "share" / "lumivor-console" / name).lexically_normal();
  if (fs::exists(shared, ec)) return shared.string();
  return beside.string();
}

}  // namespace plat
