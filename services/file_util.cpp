#include "services/file_util.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/std/app_folder.h"
#include "platform/std/exception.h"

namespace fs = std::filesystem;

std::string GetAppDir() { return plat::ExecutableDir(); }

std::string GetLogDir() { return (fs::path(GetAppDir()) / "logs").string(); }

std::string GetLocalizedResourcePath(std::string_view name, std::string_view folder) {
  return fs::absolute(fs::path(GetAppDir()) / "LocalizedResource" / folder / name).lexically_normal().string();
}

void SetAppVersionText(std::string_view) {}

void CopyFolderContents(const std::string& source, const std::string& destination) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
    const fs::path target = fs::path(destination) / entry.path().filename();
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      std::error_code made;
      fs::create_directories(target, made);
      if (!made) CopyFolderContents(entry.path().string(), target.string());
    } else {
      std::error_code copied;
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, copied);
      if (copied)
        throw HV::Exception("Cannot copy " + entry.path().string() + " to " + target.string() + ": " +
                            copied.message());
    }
  }
}

void CopyStartUpFiles() {
  fs::path destination;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') destination = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') destination = fs::path(home) / ".config";
  else return;
  const fs::path source = fs::path(GetAppDir()) / "StartUp";
  std::error_code ec;
  if (fs::is_directory(source, ec)) CopyFolderContents(source.string(), destination.string());
}
