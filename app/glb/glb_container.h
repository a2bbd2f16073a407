// The glTF binary container, as glTF 2.0 lays it out ("Binary glTF Layout"), written by hand so that
// the binary chunk can be streamed: a library writer wants the whole buffer in memory.
//
//   header      12 bytes: magic 0x46546C67 ("glTF"), version 2, the file's total length
//   JSON chunk  8 bytes (data length, type 0x4E4F534A "JSON"), the JSON text padded with spaces
//               (0x20) to a multiple of 4 bytes
//   BIN chunk   8 bytes (data length, type 0x004E4942 "BIN\0"), the binary buffer padded with zeros to
//               a multiple of 4 bytes
//
// Every number is a little-endian uint32, so the whole file, padding included, is at most 2^32 - 1
// bytes. A chunk's length counts its padded data, not its header.
#pragma once

#include <cstdint>
#include <string>

#include "hostcore/atomic_file.h"

namespace app {

// The largest file the container can describe.
constexpr uint64_t kMaxGlbBytes = 0xFFFFFFFFu;

// The padding that takes n bytes to a multiple of 4.
constexpr uint64_t GlbPadding(uint64_t n) { return (4 - n % 4) % 4; }

// The length of a file holding a JSON text of jsonBytes and a binary buffer of binBytes.
constexpr uint64_t GlbFileBytes(uint64_t jsonBytes, uint64_t binBytes) {
  return 12 + 8 + jsonBytes + GlbPadding(jsonBytes) + 8 + binBytes + GlbPadding(binBytes);
}

// Writes the header, the JSON chunk and the BIN chunk's header; the binBytes of the buffer follow,
// then GlbEnd. False when the sink refused a byte, or when the file would not fit the container.
bool GlbBegin(host::FileSink& sink, const std::string& json, uint64_t binBytes);
// Writes the BIN chunk's padding.
bool GlbEnd(host::FileSink& sink, uint64_t binBytes);

}  // namespace app
