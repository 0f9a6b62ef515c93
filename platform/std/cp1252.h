// Code page 1252 (Western European 8-bit text, the tracker's and Wi-Fi texts) to and from UTF-8,
// through our own table, so device names and Wi-Fi texts round-trip. Free of shared state: any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Every byte maps to one character; the five bytes the code page leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the control characters of the same value, so they too round-trip.
std::string Cp1252ToUtf8(std::string_view bytes);

// Characters the code page cannot hold, and malformed UTF-8 bytes, become the replacement byte.
std::string Utf8ToCp1252(std::string_view utf8, char replacement = '?');

// The code point of one code page byte.
char32_t Cp1252ToCodePoint(unsigned char byte);

}  // namespace plat
