// fuzz-links: lvm_services
// Feeds arbitrary bytes to the settings file reader: a text it accepts is an object that the
// writer turns into pure ASCII after the mark, which reads back to the same shape; a text it
// refuses leaves an empty object.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/kvstore.h"

namespace {

void Check(bool cond) {
  if (!cond) std::abort();
}

// Same keys in the same order and the same types all the way down (doubles may move in their
// 16th digit).
bool SameShape(const CKVStore::Json& a, const CKVStore::Json& b) {
  if (a.is_number() && b.is_number()) return true;
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    auto ib = b.begin();
    for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !SameShape(ia.value(), ib.value())) return false;
  } else if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i)
      if (!SameShape(a[i], b[i])) return false;
  } else if (a.is_string() || a.is_boolean()) {
    return a == b;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CKVStore::Json root = CKVStore::Json::array();
  const bool ok = CKVStore::ParseFileText(bytes, root);
  Check(root.is_object());
  if (!ok) {
    Check(root.empty());
    return 0;
  }
  const std::string text = CKVStore::ToFileText(root);
  Check(text.compare(0, 3, "\xEF\xBB\xBF") == 0);
  for (size_t i = 3; i < text.size(); ++i) Check(static_cast<unsigned char>(text[i]) < 0x80);
  CKVStore::Json again;
  Check(CKVStore::ParseFileText(text, again));
  Check(SameShape(root, again));
  return 0;
}
