// fuzz-links: lvm_services
// Feeds arbitrary bytes to the language file reader: whatever it keeps has a non-empty code and
// a table of well-formed UTF-8 texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/std/utf8.h"
#include "services/lang_manager.h"

namespace {

void Check(bool cond) {
  if (!cond) std::abort();
}

bool WellFormed(const std::string& s) { return plat::SanitizeUtf8(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const CLangManager::Language& language : CLangManager::ParseLanguageFile(bytes)) {
    Check(!language.code.empty() && WellFormed(language.code));
    Check(language.table != nullptr);
    for (const auto& [english, translated] : *language.table) Check(WellFormed(english) && WellFormed(translated));
  }
  return 0;
}
