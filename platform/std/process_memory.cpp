#include "platform/std/process_memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace plat {

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

}  // namespace plat
