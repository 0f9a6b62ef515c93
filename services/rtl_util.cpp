#include "services/rtl_util.h"

#include "platform/std/cp1252.h"

namespace {

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::string ToUnicodeString(std::string_view text8) { return plat::Cp1252ToUtf8(UpToNul(text8)); }

std::string ToStdString(std::string_view text) { return plat::Utf8ToCp1252(UpToNul(text)); }

std::vector<uint8_t> ToByteVector(std::string_view bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
