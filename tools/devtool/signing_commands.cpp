// Release signing in minisign's formats: key pairs, signatures, and the launcher's own check.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devtool/command.h"
#include "update/minisign.h"

namespace orvale::devtool {

namespace {

namespace fs = std::filesystem;

// minisign's secret key record: algorithms, key derivation parameters, then key id, secret key
// and a BLAKE2b-256 checksum of algorithm, key id and secret key.
constexpr size_t secret_key_bytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + crypto_sign_SECRETKEYBYTES + 32;

// Reads in chunks until the text passes the limit or the file ends. The limit stops the reading
// but does not cut the result: with 4096, a 1 MB file still gives one whole 65536-byte chunk.
// Bytes are appended, so callers pass an empty string.
bool read_limited(const std::string& name, size_t limit, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", name.c_str());
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  while (in && bytes.size() <= limit) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    bytes.append(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return true;
}

std::string base64(const unsigned char* bytes, size_t size) {
  // The encoded length counts the terminating NUL: 42 bytes take 56 characters, so the buffer is
  // 57 long at first.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

// "a\nb\r\nc" gives "b"; text with no newline gives an empty string.
std::string second_line(const std::string& text) {
  size_t start = text.find('\n');
  if (start == std::string::npos) return {};
  std::string line = text.substr(start + 1);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool write_file_whole(const fs::path& path, const std::string& text, bool secret) {
  // In the same folder as the target, so the rename stays within one file system.
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Narrowed while the file is still empty, before any key text goes into it.
    if (secret) {
      std::error_code ignored;
      fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, ignored);
    }
    out << text;
    // A full disk may show only at the flush; checked here, it leaves the target untouched. The
    // block then closes the stream before the rename, which Windows needs.
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(partial, path, error);
  return !error;
}

int fail(const std::string& reason) {
  std::printf("error: %s\n", reason.c_str());
  return 1;
}

// The same check the launcher makes on a manifest.
int verify_command(const Args& args) {
  if (args.size() != 3) return usage_error("verify FILE SIGNATURE_FILE PUBLIC_KEY");
  std::string file, signature;
  if (!read_limited(args[0], SIZE_MAX - 1, file) || !read_limited(args[1], minisign_signature_limit, signature))
    return 1;
  std::string key = args[2];
  std::error_code ignored;
  if (fs::is_regular_file(key, ignored)) {  // a minisign .pub file instead of the key text
    std::string text;
    if (!read_limited(key, 4096, text)) return 1;
    key = second_line(text);
  }
  std::string reason;
  if (!verify_minisign(file, signature, key, reason)) return fail(reason);
  std::printf("ok\n");
  return 0;
}

int new_key_command(const Args& args) {
  if (args.size() != 1) return usage_error("new-key DIR");
  if (sodium_init() < 0) return fail("libsodium cannot start");
  const fs::path folder = args[0];
  const fs::path public_file = folder / "orvale-update.pub", secret_file = folder / "orvale-update.key";
  std::error_code error;
  // Either file alone is enough to refuse: replacing one half would leave a pair that does not
  // match.
  if (fs::exists(public_file, error) || fs::exists(secret_file, error))
    return fail("a key already exists in " + folder.string() + "; it is never overwritten");
  fs::create_directories(folder, error);

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, secret_key_bytes> secret{};
  // The id follows 6 algorithm bytes and 48 of key derivation parameters, 6 + 32 + 8 + 8 = 54. The
  // key then starts at 62 and the checksum at 126, which fills the 158-byte record.
  unsigned char* id = secret.data() + 54;
  unsigned char* secret_key = id + 8;
  unsigned char* checksum = secret_key + crypto_sign_SECRETKEYBYTES;
  crypto_sign_keypair(public_key.data(), secret_key);
  randombytes_buf(id, 8);
  // Bytes 2 and 3 stay zero, which is how sign_command recognises a key without a password.
  secret[0] = 'E', secret[1] = 'd';  // no key derivation: the key file is not password-protected
  secret[4] = 'B', secret[5] = '2';
  crypto_generichash_state state;
  // Order and lengths must match the recomputation in sign_command, or it rejects the key as
  // damaged. The id and the key must already be in the record.
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, secret.data(), 2);
  crypto_generichash_update(&state, id, 8);
  crypto_generichash_update(&state, secret_key, crypto_sign_SECRETKEYBYTES);
  crypto_generichash_final(&state, checksum, 32);

  std::array<unsigned char, 2 + 8 + crypto_sign_PUBLICKEYBYTES> record{'E', 'd'};
  std::copy(id, id + 8, record.begin() + 2);
  std::copy(public_key.begin(), public_key.end(), record.begin() + 10);
  const std::string public_line = base64(record.data(), record.size());
  std::array<unsigned char, 8> id_bytes{};
  std::copy(id, id + 8, id_bytes.begin());
  const std::string id_text = key_id_text(id_bytes);
  const std::string secret_text = "untrusted comment: minisign secret key " + id_text + " (not password-protected)\n" +
                                  base64(secret.data(), secret.size()) + "\n";
  // id points into this record, so every copy of it is taken before the wipe.
  sodium_memzero(secret.data(), secret.size());
  // The secret half goes first: if it cannot be written, no public key is left behind without its
  // partner.
  if (!write_file_whole(secret_file, secret_text, true) ||
      !write_file_whole(public_file, "untrusted comment: minisign public key " + id_text + "\n" + public_line + "\n",
                        false))
    return fail("cannot write the key files in " + folder.string());
  std::printf("%s\n", public_line.c_str());
  return 0;
}

// Signs FILE into FILE.minisig (or SIGNATURE_FILE) the way `minisign -S` does: the BLAKE2b-512 digest ("ED"), and a
// trusted comment with the time and the file name.
int sign_command(const Args& args) {
  if (args.size() != 2 && args.size() != 3) return usage_error("sign SECRET_KEY_FILE FILE [SIGNATURE_FILE]");
  if (sodium_init() < 0) return fail("libsodium cannot start");
  std::string key_text, file;
  if (!read_limited(args[0], 4096, key_text) || !read_limited(args[1], SIZE_MAX - 1, file)) return 1;
  std::array<unsigned char, secret_key_bytes> secret{};
  if (!key_text.starts_with("untrusted comment: ") ||
      !decode_base64_exact(second_line(key_text), secret.data(), secret.size()) || secret[0] != 'E' ||
      secret[1] != 'd' || secret[4] != 'B' || secret[5] != '2')
    return fail("not a minisign secret key");
  // Nonzero bytes here name a key derivation, so the key that follows is encrypted and cannot be
  // used directly.
  if (secret[2] != 0 || secret[3] != 0)
    return fail("the secret key is password-protected: sign with minisign -S, or make an unprotected key");
  const unsigned char* id = secret.data() + 54;
  const unsigned char* secret_key = id + 8;
  std::array<unsigned char, 32> checksum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, secret.data(), 2);
  crypto_generichash_update(&state, id, 8);
  crypto_generichash_update(&state, secret_key, crypto_sign_SECRETKEYBYTES);
  crypto_generichash_final(&state, checksum.data(), 32);
  // minisign leaves the checksum of a key without a password all zero.
  const std::array<unsigned char, 32> none{};
  const unsigned char* stored = secret_key + crypto_sign_SECRETKEYBYTES;
  // sodium_memcmp gives 0 for equal, so the key is refused only when the stored checksum is
  // neither the computed one nor all zero.
  if (sodium_memcmp(checksum.data(), stored, 32) != 0 && sodium_memcmp(none.data(), stored, 32) != 0)
    return fail("the secret key is damaged (its checksum does not match)");

  // A release tool signs a file before moving it into place: the comment names the final file.
  const fs::path out = args.size() == 3 ? fs::path(args[2]) : fs::path(args[1] + ".minisig");
  std::string named = out.string();
  // The order matters: game.zip.minisig.partial loses .partial, then .minisig, and the comment
  // names game.zip. The other way round .minisig would stay, as it is not yet at the end when
  // tested.
  for (std::string_view suffix : {".partial", ".minisig"}) {
    if (named.ends_with(suffix)) named.resize(named.size() - suffix.size());
  }
  // What gets signed is this 64-byte digest, not the file itself; the "ED" in the record tells a
  // verifier to hash first.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                     nullptr, 0);
  std::array<unsigned char, 2 + 8 + crypto_sign_BYTES> record{'E', 'D'};
  std::copy(id, id + 8, record.begin() + 2);
  crypto_sign_detached(record.data() + 10, nullptr, digest.data(), digest.size(), secret_key);
  const std::string trusted = "timestamp:" + std::to_string(static_cast<long long>(std::time(nullptr))) +
                              "\tfile:" + fs::path(named).filename().string() + "\thashed";
  // The second signature covers the first one's 64 bytes followed by the trusted comment, so
  // neither the comment nor its pairing with this signature can change unnoticed. The record's
  // first 10 bytes, algorithm and key id, are left out.
  const std::string global =
      std::string(reinterpret_cast<const char*>(record.data()) + 10, crypto_sign_BYTES) + trusted;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
  crypto_sign_detached(global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), secret_key);
  // Both signatures read the key through a pointer into this buffer, so it is wiped only after the
  // second.
  sodium_memzero(secret.data(), secret.size());

  // The trusted comment must appear here exactly as it was signed, where its "trusted comment: "
  // label was not included, or the second signature fails.
  const std::string text = "untrusted comment: signature from orvale-devtool secret key\n" +
                           base64(record.data(), record.size()) + "\ntrusted comment: " + trusted + "\n" +
                           base64(global_signature.data(), global_signature.size()) + "\n";
  // The target keeps its suffixes; the shortened name serves only the comment.
  if (!write_file_whole(out, text, false)) return fail("cannot write " + out.string());
  std::printf("%s\n", out.string().c_str());
  return 0;
}

static Registration verify_registration("verify", verify_command);
static Registration new_key_registration("new-key", new_key_command);
static Registration sign_registration("sign", sign_command);

}  // namespace

}  // namespace orvale::devtool
