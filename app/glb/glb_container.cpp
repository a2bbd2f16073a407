/*
 * Frames a buffer that the caller streams itself between GlbBegin and GlbEnd; no state is kept, so
 * both calls need the same binBytes.
 */
#include "glb/glb_container.h"

namespace app {

namespace {

bool Put32(host::FileSink& sink, uint32_t v) {
  // Shifting fixes the byte order whatever the machine's own: 0x46546C67 goes out as 67 6C 54 46.
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return sink.Write(b, sizeof b);
}

}  // namespace

bool GlbBegin(host::FileSink& sink, const std::string& json, uint64_t binBytes) {
  const uint64_t total = GlbFileBytes(json.size(), binBytes);
  // Checked before the first write, so a refusal for size leaves the sink untouched; the 32-bit
  // casts below rely on it.
  if (total > kMaxGlbBytes) return false;
  const uint64_t jsonChunk = json.size() + GlbPadding(json.size());
  const uint64_t binChunk = binBytes + GlbPadding(binBytes);
  static const char spaces[4] = {' ', ' ', ' ', ' '};
  // The && chain runs in file order and stops at the first failed write, leaving what was already
  // written.
  return Put32(sink, 0x46546C67u) && Put32(sink, 2) && Put32(sink, static_cast<uint32_t>(total)) &&
         Put32(sink, static_cast<uint32_t>(jsonChunk)) && Put32(sink, 0x4E4F534Au) &&
         sink.Write(json.data(), json.size()) && sink.Write(spaces, GlbPadding(json.size())) &&
         Put32(sink, static_cast<uint32_t>(binChunk)) && Put32(sink, 0x004E4942u);
}

bool GlbEnd(host::FileSink& sink, uint64_t binBytes) {
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  // 6 bytes take 2 zeros; a multiple of 4 takes none.
  return sink.Write(zeros, GlbPadding(binBytes));
}

}  // namespace app
