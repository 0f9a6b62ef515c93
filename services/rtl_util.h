// Conversions between the console's UTF-8 text and the tracker's 8-bit text (code page 1252 both
// ways), and from byte strings to byte vectors. Free of shared state: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 8-bit text up to its first 0 byte, as UTF-8.
std::string ToUnicodeString(std::string_view text8);

// UTF-8 text up to its first U+0000, as 8-bit text; characters the code page cannot hold
// become '?'.
std::string ToStdString(std::string_view text);

// A copy of every byte (0 bytes included); empty for an empty array.
std::vector<uint8_t> ToByteVector(std::string_view bytes);
