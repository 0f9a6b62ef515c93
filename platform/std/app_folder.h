// Where the console keeps its files: the executable's folder, the folder of the settings file
// ("Settings.txt" beside the executable when that folder is writable, else the user's XDG config
// folder, created when missing) and the read-only resources (language file, help pages) beside
// the executable or under ../share/lumivor-console/ of an installed copy. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The folder of the running executable (/proc/self/exe), without a trailing separator; the
// override when one is set.
std::string ExecutableDir();

// Makes ExecutableDir answer dir (tests and tools); an empty text restores the real folder.
void SetExecutableDirOverride(std::string dir);

// The folder for the settings file: the executable's folder when it is writable, otherwise
// $XDG_CONFIG_HOME/lumivor-console (default ~/.config/lumivor-console), created when missing.
std::string SettingsDir();

// The choice SettingsDir makes, given what it found (a relative or empty XDG_CONFIG_HOME is
// ignored, as XDG says; with neither it nor HOME the executable's folder is kept).
std::string ChooseSettingsDir(const std::string& exeDir, bool exeDirWritable, const char* xdgConfigHome,
                              const char* home);

// A resource (file or folder) by name: beside the executable when it is there, else in
// ../share/lumivor-console/ from the executable's folder when it is there; the path beside the
// executable when neither holds it.
std::string ResourcePath(std::string_view name);

}  // namespace plat
