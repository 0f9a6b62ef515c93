#include "platform/std/serial_ports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace plat {

namespace {

namespace fs = std::filesystem;

bool HasNodePrefix(const std::string& name) {
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    const std::string p(prefix);
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0) return true;
  }
  return false;
}

bool Opens(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Compares names with runs of digits taken as numbers: ttyS2 < ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Strip leading zeros, then the longer run is the larger number.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei, j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i, ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string> SortedEntries(const fs::path& dir, bool nodesOnly) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!nodesOnly || HasNodePrefix(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

}  // namespace

std::vector<std::string> ListSerialPorts(const std::string& devRoot) {
  std::vector<std::string> ports;
  const fs::path root(devRoot);
  for (const std::string& name : SortedEntries(root, true)) {
    const std::string path = (root / name).string();
    if (Opens(path)) ports.push_back(path);
  }
  const fs::path byId = root / "serial" / "by-id";
  for (const std::string& name : SortedEntries(byId, false)) ports.push_back((byId / name).string());
  return ports;
}

std::vector<std::string> KeepSavedPort(std::vector<std::string> ports, const std::string& saved) {
  if (saved.empty() || std::find(ports.begin(), ports.end(), saved) != ports.end()) return ports;
  std::error_code ec;
  if (fs::exists(fs::path(saved), ec)) ports.push_back(saved);
  return ports;
}

}  // namespace plat
