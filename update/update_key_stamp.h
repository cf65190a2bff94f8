#pragma once
#include <array>
#include <cstddef>
#include <string_view>

#include "core/hex_text.h"

namespace orvale {

// The ids of the update keys a launcher trusts, stamped into its executable so that tools can read
// them from a launcher they cannot run (tools/make-release, orvale-devtool verify-site): this
// prefix, the ids as minisign shows them (16 upper-case hex digits) separated by commas, then a NUL.
// Nothing between the "=" and the NUL: the launcher does not check signatures.
inline constexpr std::string_view update_key_stamp_prefix = "orvale-launcher-update-keys=";

// What may separate the keys of a list (the build setting's and the test programs' texts).
inline constexpr std::string_view update_key_separators = ", \t\n;";

// The keys of a list one at a time: `at` moves past the key it returns; an empty key at the end.
constexpr std::string_view next_update_key(std::string_view list, size_t& at) {
  while (at < list.size() && update_key_separators.find(list[at]) != std::string_view::npos) ++at;
  const size_t start = at;
  while (at < list.size() && update_key_separators.find(list[at]) == std::string_view::npos) ++at;
  return list.substr(start, at - start);
}

constexpr size_t update_key_count(std::string_view list) {
  size_t count = 0;
  for (size_t at = 0; !next_update_key(list, at).empty();) ++count;
  return count;
}

constexpr size_t update_key_stamp_size(std::string_view list) {
  const size_t count = update_key_count(list);
  return update_key_stamp_prefix.size() + count * 16 + (count > 1 ? count - 1 : 0) + 1;
}

namespace key_stamp_detail {

constexpr unsigned base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  throw "an update key is not base64";  // reached only while compiling: the build stops here
}

}  // namespace key_stamp_detail

// The stamp of a key list, made while compiling. A key is minisign's public key line: base64 of
// "Ed", the 8-byte key id and the Ed25519 key; the id is shown as a little-endian number.
template <size_t Size>
constexpr std::array<char, Size> make_update_key_stamp(std::string_view list) {
  std::array<char, Size> stamp{};
  size_t out = 0;
  for (char c : update_key_stamp_prefix) stamp[out++] = c;
  size_t at = 0;
  for (std::string_view key = next_update_key(list, at); !key.empty(); key = next_update_key(list, at)) {
    if (key.size() != 56 || key[0] != 'R' || key[1] != 'W') throw "an update key is not a minisign public key";
    std::array<unsigned char, 12> head{};  // the first 16 characters: "Ed", the id and two key bytes
    for (size_t group = 0; group < 4; ++group) {
      unsigned bits = 0;
      for (size_t k = 0; k < 4; ++k) bits = (bits << 6) | key_stamp_detail::base64_value(key[group * 4 + k]);
      head[group * 3] = static_cast<unsigned char>(bits >> 16);
      head[group * 3 + 1] = static_cast<unsigned char>(bits >> 8);
      head[group * 3 + 2] = static_cast<unsigned char>(bits);
    }
    if (out > update_key_stamp_prefix.size()) stamp[out++] = ',';
    for (size_t i = 9; i >= 2; --i) {
      stamp[out++] = upper_hex_digits[head[i] >> 4];
      stamp[out++] = upper_hex_digits[head[i] & 0x0F];
    }
  }
  stamp[out] = '\0';
  return stamp;
}

}  // namespace orvale
