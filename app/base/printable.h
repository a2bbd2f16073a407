// Text from outside the program (names in a description or a scene file, paths on the command line,
// what a plug-in says) as the program prints it: on one line, and every byte recognisable. A NUL would
// end the line early, a newline would split it, and bytes that are not UTF-8 show as nothing useful.
#pragma once

#include <string>

namespace app {

// text with each byte that is not part of valid UTF-8, and each control character of ASCII (NUL to
// 0x1f, and DEL), written as \xNN (lowercase hex), and the C1 controls (U+0080 to U+009F) as \uNNNN.
// Anything else, valid UTF-8 beyond ASCII included, is kept as it is.
std::string Printable(const std::string& text);

// The offset of the first byte of text that is not part of valid UTF-8 (RFC 3629: no overlong form,
// no surrogate, nothing beyond U+10FFFF), or std::string::npos when all of it is.
size_t FirstInvalidUtf8(const std::string& text);

}  // namespace app
