// Sizes of memory and files as a person writes and reads them. Units are binary: K, M, G and T are
// 1024, 1024², 1024³ and 1024⁴ bytes, as the tools that take a size on their command line count them.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Reads "123" (bytes), "64K", "500M", "4G", "1.5T", each unit also as "KB"/"KiB" and the like, in
// either case. False, with the reason, for anything else, for a size of 0 and for one beyond 2^63.
bool ParseByteSize(const std::string& text, uint64_t& bytes, std::string& error);

// The size with three significant digits in the largest unit that keeps it at 1 or more:
// "512 bytes", "3.41 KiB", "2.28 GiB".
std::string FormatByteSize(uint64_t bytes);

}  // namespace app
