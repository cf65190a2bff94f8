/*
 * Computes a file's SHA-256 with OpenSSL's EVP interface and returns it as text. Bytes stream from
 * stdio into one digest context, and a failed open, read or digest step gives an empty string, so
 * callers must treat empty as no digest.
 */
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/hex_text.h"
#include "platform/sha256.h"

namespace orvale::platform {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string sha256_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};

  // The archive is never held whole: one 64 KiB piece at a time.
  std::vector<unsigned char> piece(65536);
  for (;;) {
    size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
    if (n > 0 && EVP_DigestUpdate(context.get(), piece.data(), n) != 1) return {};
    // A short read means the end or an error: a file of 70000 bytes gives 65536, then 4464, and
    // stops.
    if (n < piece.size()) break;
  }
  // An error ends the loop too, and the digest of a truncated read must not pass for the file's.
  if (std::ferror(file.get())) return {};

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32) return {};
  return lower_hex(digest, length);
}

}  // namespace orvale::platform
