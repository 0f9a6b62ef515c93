// UTF-8 decoding and encoding for the text conversions and the settings writer. Malformed input
// (a stray continuation byte, a truncated or overlong sequence, a surrogate, a value beyond
// U+10FFFF) is reported, never read past. Free of shared state: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;

// Decodes the character at pos and moves pos past it; kBadUtf8 (pos moved one byte) when the
// bytes there are not a well-formed UTF-8 character. pos must be below text.size().
char32_t DecodeUtf8(std::string_view text, size_t& pos);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or a value beyond U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// The text with every malformed byte replaced by U+FFFD; well-formed text comes back unchanged.
std::string SanitizeUtf8(std::string_view text);

}  // namespace plat
