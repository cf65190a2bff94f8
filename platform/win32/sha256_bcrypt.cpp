#include <windows.h>
#include <bcrypt.h>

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

struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Provider() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  std::vector<UCHAR> object;  // must outlive the handle
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};

bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

std::string sha256_file(const std::filesystem::path& path) {
  std::FILE* opened = nullptr;
  if (_wfopen_s(&opened, path.c_str(), L"rb") != 0 || !opened) return {};
  std::unique_ptr<std::FILE, FileCloser> file(opened);
  Provider provider;
  if (!ok(BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
  DWORD object_length = 0;
  ULONG written = 0;
  if (!ok(BCryptGetProperty(provider.handle, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_length),
                            sizeof object_length, &written, 0)))
    return {};
  Hash hash;
  hash.object.assign(object_length, 0);
  if (!ok(BCryptCreateHash(provider.handle, &hash.handle, hash.object.data(), object_length, nullptr, 0, 0)))
    return {};

  // The archive is never held whole: one 64 KiB piece at a time.
  std::vector<UCHAR> piece(65536);
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
    if (n > 0 && !ok(BCryptHashData(hash.handle, piece.data(), static_cast<ULONG>(n), 0))) return {};
    if (n < piece.size()) break;
  }
  if (std::ferror(file.get())) return {};

  UCHAR digest[32];
  if (!ok(BCryptFinishHash(hash.handle, digest, sizeof digest, 0))) return {};
  return lower_hex(digest, sizeof digest);
}

}  // namespace orvale::platform
