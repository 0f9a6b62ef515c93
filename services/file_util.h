// The program's folders and paths, its version text and the start-up file copier. No state of
// its own beyond the platform's folder override: any thread.
#pragma once

#include <string>
#include <string_view>

// The folder of the running executable, without a trailing separator.
std::string GetAppDir();
// The application folder's "logs" sub-folder (nothing writes logs to files).
std::string GetLogDir();
// Absolute path of <app folder>/LocalizedResource/<folder>/<name>.
std::string GetLocalizedResourcePath(std::string_view name, std::string_view folder);
// Takes the version text at start-up and keeps nothing.
void SetAppVersionText(std::string_view text);

// Copies the folder "StartUp" beside the executable into the user's configuration folder
// ($XDG_CONFIG_HOME, default ~/.config), overwriting files there; nothing when there is no such
// folder or no configuration folder can be named.
void CopyStartUpFiles();
// Copies every file of source into destination and recreates each sub-folder (with its missing
// parents) before copying into it; a sub-folder that cannot be made is skipped. A file that
// cannot be copied raises HV::Exception with the system's text, which ends the whole copy.
void CopyFolderContents(const std::string& source, const std::string& destination);
