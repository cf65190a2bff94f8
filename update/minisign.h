#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// minisign's public key: the one-line base64 text of "Ed", an 8-byte key id and the Ed25519 key.
struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// A minisign signature file: untrusted comment, signature line, trusted comment, global signature.
struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the file
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};  // over signature || trusted comment
};

// A real signature file is four short lines; anything this large is not one.
inline constexpr size_t minisign_signature_limit = 16 * 1024;

// Each reader and the check give a short lower-case reason on failure, such as
// "signature does not match"; the callers put their own prefix before it.
bool read_minisign_public_key(std::string_view text, MinisignPublicKey& key, std::string& reason);
bool read_minisign_signature(std::string_view text, MinisignSignature& signature, std::string& reason);

// The check minisign -V makes: the key id, the signature over the file (or its digest) and the
// global signature over the trusted comment.
bool verify_minisign(std::string_view file, const MinisignSignature& signature, const MinisignPublicKey& key,
                     std::string& reason);
bool verify_minisign(std::string_view file, std::string_view signature_text, std::string_view public_key_text,
                     std::string& reason);

// The check against the first of several keys whose id the signature names; "signature is from
// another key" when it names none of them. Each key is a one-line public key text.
bool verify_minisign_with_any(std::string_view file, std::string_view signature_text,
                              const std::vector<std::string_view>& public_key_texts, std::string& reason);

// A key id as minisign shows it: the 8 bytes read as a little-endian number, in upper-case hex.
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

// Base64 in the alphabet minisign writes, with padding; false unless all of text decodes to
// exactly out.size() bytes.
bool decode_base64_exact(std::string_view text, unsigned char* out, size_t size);

}  // namespace orvale
