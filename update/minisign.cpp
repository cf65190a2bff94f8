/*
 * Checks a file's bytes against a minisign signature with libsodium. The two readers turn text
 * into fixed-size fields through one strict base64 decoder; the verifier then compares key ids,
 * checks the signature over the file and last the one over the trusted comment. The overload
 * taking texts chains these steps, while the form taking several keys parses the signature once
 * and looks for a key with its id. A signature struct can be partly filled when its reader fails,
 * so use it only after true.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core/hex_text.h"
#include "core/text.h"

namespace orvale {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Lines as minisign reads them: split at "\n", a "\r" before it dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final "\n" adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and an empty one. The
  // lines are views into the caller's text and must not outlive it.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line has no "\n" after it. Going on would remove npos + 1, which is 0 characters,
    // and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // Idempotent and thread-safe; -1 only when the library cannot work at all.
  return sodium_init() >= 0;
}

bool malformed(std::string& reason, const char* what) {
  reason = std::string("signature is malformed: ") + what;
  return false;
}

}  // namespace

bool decode_base64_exact(std::string_view text, unsigned char* out, size_t size) {
  if (text.empty()) return false;
  size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) !=
      0)
    return false;
  // Given an end pointer, the decoder reports success even when it stops early at a character
  // outside the alphabet. Only the full byte count together with an end at the text's end proves
  // that all of it was used.
  return written == size && end == text.data() + text.size();
}

bool read_minisign_public_key(std::string_view text, MinisignPublicKey& key, std::string& reason) {
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42, which is 56 base64 characters.
  std::array<unsigned char, 42> raw{};
  if (!decode_base64_exact(trim(text, " \t\r\n"), raw.data(), raw.size())) {
    reason = "public key is malformed";
    return false;
  }
  if (raw[0] != 'E' || raw[1] != 'd') {
    reason = "public key uses an unknown algorithm";
    return false;
  }
  std::copy(raw.begin() + 2, raw.begin() + 10, key.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), key.key.begin());
  return true;
}

bool read_minisign_signature(std::string_view text, MinisignSignature& signature, std::string& reason) {
  if (text.size() > minisign_signature_limit) {
    reason = "signature is too large";
    return false;
  }
  std::vector<std::string_view> lines = split_lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty() || !lines[0].starts_with(untrusted_prefix)) return malformed(reason, "no untrusted comment line");
  if (lines.size() != 4) return malformed(reason, "not four lines");

  // The same layout as the key with a 64-byte signature in place of the key: 2 + 8 + 64 = 74.
  std::array<unsigned char, 74> raw{};
  if (!decode_base64_exact(lines[1], raw.data(), raw.size())) return malformed(reason, "bad signature line");
  if (raw[0] == 'E' && raw[1] == 'd') {
    signature.prehashed = false;
  } else if (raw[0] == 'E' && raw[1] == 'D') {
    signature.prehashed = true;
  } else {
    reason = "signature uses an unknown algorithm";
    return false;
  }
  std::copy(raw.begin() + 2, raw.begin() + 10, signature.key_id.begin());
  std::copy(raw.begin() + 10, raw.end(), signature.signature.begin());

  if (!lines[2].starts_with(trusted_prefix)) return malformed(reason, "no trusted comment line");
  // Copied, since the lines only point into text. These exact bytes, without prefix or line end,
  // are what the global signature is checked over.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  if (!decode_base64_exact(lines[3], signature.global_signature.data(), signature.global_signature.size()))
    return malformed(reason, "bad global signature line");
  return true;
}

bool verify_minisign(std::string_view file, const MinisignSignature& signature, const MinisignPublicKey& key,
                     std::string& reason) {
  if (!sodium_ready()) {
    reason = "signature check is unavailable";
    return false;
  }
  if (signature.key_id != key.key_id) {
    reason = "signature is from another key";
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  // Declared outside the branch because bytes may point into it until the check below is done.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), bytes, file.size(), nullptr, 0);
    bytes = digest.data();
  }
  const size_t signed_size = signature.prehashed ? digest.size() : file.size();
  if (crypto_sign_verify_detached(signature.signature.data(), bytes, signed_size, key.key.data()) != 0) {
    reason = "signature does not match";
    return false;
  }
  // The signed message is the 64 signature bytes followed by the comment, so a 20-byte comment
  // gives 84 bytes. This ties the comment to this one signature: a comment taken from another
  // signature file fails.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    reason = "trusted comment does not match";
    return false;
  }
  return true;
}

bool verify_minisign(std::string_view file, std::string_view signature_text, std::string_view public_key_text,
                     std::string& reason) {
  MinisignPublicKey key;
  MinisignSignature signature;
  return read_minisign_public_key(public_key_text, key, reason) &&
         read_minisign_signature(signature_text, signature, reason) && verify_minisign(file, signature, key, reason);
}

bool verify_minisign_with_any(std::string_view file, std::string_view signature_text,
                              const std::vector<std::string_view>& public_key_texts, std::string& reason) {
  MinisignSignature signature;
  if (!read_minisign_signature(signature_text, signature, reason)) return false;
  // A key text that cannot be read is passed over, and its reason may remain after a later key
  // succeeds, so reason means something only on false. The first key with the right id decides
  // alone.
  for (std::string_view text : public_key_texts) {
    MinisignPublicKey key;
    if (read_minisign_public_key(text, key, reason) && key.key_id == signature.key_id)
      return verify_minisign(file, signature, key, reason);
  }
  reason = "signature is from another key";
  return false;
}

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
  std::string text;
  // The test comes before the decrement, so the unsigned i runs from 7 down to 0 without wrapping.
  // Bytes 01 02 up to 08 give "0807060504030201".
  for (size_t i = key_id.size(); i-- > 0;) append_hex_byte(text, key_id[i], upper_hex_digits);
  return text;
}

}  // namespace orvale
