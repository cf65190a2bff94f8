/*
 * Feeds a file, or its first bytes, into a Sha256 in pieces. sha256_file measures the file first
 * and then asks add_file_prefix for exactly that many bytes, so a file that shrinks meanwhile
 * gives an empty result.
 */
#include "platform/sha256.h"

#include <fstream>
#include <vector>

namespace orvale::platform {

bool add_file_prefix(Sha256& hash, const std::filesystem::path& path, uint64_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return count == 0;
  // The archive is never held whole: one 64 KiB piece at a time.
  std::vector<char> piece(65536);
  while (count > 0) {
    const size_t want = count < piece.size() ? static_cast<size_t>(count) : piece.size();
    in.read(piece.data(), static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(in.gcount());
    // The file ended or failed before `count` bytes were read. For 100000 bytes the pieces are
    // 65536 and 34464.
    if (got == 0) return false;
    hash.add(piece.data(), got);
    count -= got;
  }
  return true;
}

std::string sha256_file(const std::filesystem::path& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return {};
  Sha256 hash;
  if (!add_file_prefix(hash, path, size)) return {};
  return hash.finish();
}

}  // namespace orvale::platform
