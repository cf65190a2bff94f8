/*
 * Reads a whole document as TOML, stops at the first fault, and otherwise locates one wanted value
 * by line and columns. validate_toml checks the UTF-8, makes a copy without a byte-order mark or
 * the CR of CR LF, and gives it to a Parser, which walks it with one cursor, pos_. Two records
 * grow side by side: the Node tree says what exists at a key path, and Flags says which paths are
 * closed to further declarations. Syntax faults are thrown as a Fault and turned into the result
 * at the end, so the parse methods pass no errors back.
 */
#include "settings/toml_validation.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>

#include "core/hex_text.h"
#include "core/text.h"

namespace orvale {

namespace {

// Thrown by Parser::fail and caught in validate_toml. `what` is a bare pointer, so it must point
// to text that outlives the parser; the callers pass string literals.
struct Fault {
  const char* what;
  size_t pos;
};

// The key tree: tables (a header's, a dotted key's or an inline one), arrays of tables, and leaf
// values (static arrays count as leaves; the flags below keep them closed).
struct Node {
  // An inline table is a Table with is_value set, so a lookup can pass through it like any other;
  // the kind alone does not show that it is closed.
  enum Kind { Table, TableArray, Value } kind = Table;
  bool is_value = false;                  // a leaf, or a table written inline as one key's value
  size_t pos = 0;                         // where the key-value that made it starts
  size_t value_begin = 0, value_end = 0;  // the value's own text
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
  // Holds at least one table in a TableArray: create_list_rule adds the first in the call that
  // makes the list, and nest() relies on that when it takes back().
  std::vector<std::unique_ptr<Node>> elements;
};

using Key = std::vector<std::string>;

// tomllib's flags: which paths were declared by a header (or opened by dotted keys, effective from
// the next header on) and which are frozen inline tables or arrays.
class Flags {
 public:
  enum Flag { Frozen = 1, ExplicitNest = 2 };

  // Dotted keys must not close their tables at once: `a.b = 1` and then `a.c = 2` under one header
  // is legal, while a later `[a]` is not. Queuing a path twice is harmless, as set() just ORs a
  // bit.
  void add_pending(Key key) { pending_.push_back(std::move(key)); }
  void finalize_pending() {
    for (const Key& key : pending_) set(key, ExplicitNest, false);
    pending_.clear();
  }
  // Forgets the flags of `key` and of the paths below it. After `[[a]]` and `[a.b]`, a second
  // `[[a]]` starts a new element, and without this its own `[a.b]` would count as declared twice.
  void unset_all(const Key& key) {
    Entry* entry = &root_;
    for (size_t i = 0; i + 1 < key.size(); ++i) {
      auto it = entry->nested.find(key[i]);
      if (it == entry->nested.end()) return;
      entry = &it->second;
    }
    entry->nested.erase(key.back());
  }
  // Entries made on the way to `key` start without flags, so marking a.b leaves a unmarked.
  void set(const Key& key, Flag flag, bool recursive) {
    Entry* entry = &root_;
    for (const std::string& part : key) entry = &entry->nested[part];
    (recursive ? entry->recursive : entry->flags) |= flag;
  }
  // A recursive flag on an ancestor answers for the key even when the key has no entry: once a is
  // frozen, so is a.b.c. A plain flag counts at its exact path alone. The root's empty path
  // carries no flags.
  bool is(const Key& key, Flag flag) const {
    if (key.empty()) return false;
    const Entry* entry = &root_;
    for (size_t i = 0; i + 1 < key.size(); ++i) {
      auto it = entry->nested.find(key[i]);
      if (it == entry->nested.end()) return false;
      if (it->second.recursive & flag) return true;
      entry = &it->second;
    }
    auto it = entry->nested.find(key.back());
    return it != entry->nested.end() && ((it->second.flags | it->second.recursive) & flag);
  }

 private:
  struct Entry {
    int flags = 0;
    int recursive = 0;
    std::map<std::string, Entry, std::less<>> nested;
  };
  Entry root_;
  std::vector<Key> pending_;
};

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_digit_value(c) >= 0; }
// ASCII control characters, DEL included, that no TOML text may hold raw (TAB is always allowed).
bool is_control(char c) {
  // Where char is signed, the bytes of multi-byte UTF-8 sequences are negative and would pass for
  // controls without the cast. A line feed does count as a control here, so multiline_string has
  // to exempt it.
  unsigned char byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  // `header` is the path of the latest table header, put before the keys that follow it, and empty
  // until the first one. Each rule stops right after its own text, so leftovers such as the 12 in
  // `a = 012` fail at the line-end check.
  Node& parse() {
    Key header;
    for (;;) {
      skip_ws();
      if (at_end()) break;
      char c = src_[pos_];
      if (c == '\n') {
        ++pos_;
        continue;
      }
      if (is_bare_key_char(c) || c == '"' || c == '\'') {
        key_value_rule(header);
        skip_ws();
      } else if (c == '[') {
        // Has to run before the header's own checks, so that `a.b = 1` followed by `[a]` is
        // refused as a second declaration.
        flags_.finalize_pending();
        header = pos_ + 1 < src_.size() && src_[pos_ + 1] == '[' ? create_list_rule() : create_dict_rule();
        skip_ws();
      } else if (c != '#') {
        fail("invalid statement");
      }
      skip_comment();
      if (at_end()) break;
      if (src_[pos_] != '\n') fail("expected the end of the line after a statement");
      ++pos_;
    }
    return root_;
  }

 private:
  // Deeper nesting than this is refused rather than risk the stack.
  static constexpr int max_depth = 64;

  [[noreturn]] void fail(const char* what) const { throw Fault{what, pos_}; }
  bool at_end() const { return pos_ >= src_.size(); }
  bool starts_with(std::string_view text) const { return src_.substr(pos_).starts_with(text); }

  void skip_ws() {
    while (!at_end() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
  }
  void skip_comment() {
    if (at_end() || src_[pos_] != '#') return;
    for (++pos_; !at_end() && src_[pos_] != '\n'; ++pos_)
      if (is_control(src_[pos_])) fail("control character in a comment");
  }
  void skip_comments_and_array_ws() {
    // Blanks and comments can alternate over many lines, so this repeats until a pass moves
    // nothing. A comment stops at its line feed, which the next pass takes.
    for (;;) {
      size_t before = pos_;
      while (!at_end() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\n')) ++pos_;
      skip_comment();
      if (pos_ == before) return;
    }
  }

  // --- keys

  std::string key_part() {
    if (at_end()) fail("a key is missing");
    char c = src_[pos_];
    if (is_bare_key_char(c)) {
      size_t start = pos_;
      while (!at_end() && is_bare_key_char(src_[pos_])) ++pos_;
      return std::string(src_.substr(start, pos_ - start));
    }
    // Quoted parts come back without their quotes, so `"a"`, `'a'` and a bare `a` are one key in
    // the tree.
    if (c == '\'') return literal_string();
    if (c == '"') return basic_string();
    fail("invalid key");
  }

  Key key() {
    Key key;
    key.push_back(key_part());
    skip_ws();
    while (!at_end() && src_[pos_] == '.') {
      ++pos_;
      skip_ws();
      key.push_back(key_part());
      skip_ws();
    }
    return key;
  }

  // --- strings

  std::string literal_string() {
    size_t start = ++pos_;
    for (; !at_end(); ++pos_) {
      char c = src_[pos_];
      // pos_++ gives the closing quote's position for the length and then steps over the quote.
      if (c == '\'') return std::string(src_.substr(start, pos_++ - start));
      if (c == '\n' || is_control(c)) fail("control character in a string");
    }
    fail("unterminated string");
  }

  // Decoded: the text of a quoted key is compared with other keys.
  std::string basic_string() {
    std::string text;
    for (++pos_; !at_end();) {
      char c = src_[pos_];
      if (c == '"') {
        ++pos_;
        return text;
      }
      if (c == '\\') {
        escape(false, &text);
      } else if (c == '\n' || is_control(c)) {
        fail("control character in a string");
      } else {
        text += c;
        ++pos_;
      }
    }
    fail("unterminated string");
  }

  // At a backslash; leaves pos_ after the escape and adds what it stands for to `out`, if given.
  void escape(bool multiline, std::string* out = nullptr) {
    ++pos_;
    if (at_end()) fail("unterminated string");
    char c = src_[pos_];
    // A backslash at a line's end swallows the line feed and the blanks and empty lines after it.
    // Blanks may also stand between the backslash and the line feed, but text there is an error.
    if (multiline && (c == ' ' || c == '\t' || c == '\n')) {
      if (c != '\n') {
        skip_ws();
        // Left to multiline_string, which finds the end on its next turn and reports the string as
        // unterminated.
        if (at_end()) return;
        if (src_[pos_] != '\n') fail("backslash before text in a string");
      }
      while (!at_end() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\n')) ++pos_;
      return;
    }
    if (c == 'u' || c == 'U') {
      size_t digits = c == 'u' ? 4 : 8;
      if (pos_ + 1 + digits > src_.size()) fail("invalid unicode escape");
      unsigned long code = 0;
      for (size_t i = 1; i <= digits; ++i) {
        char h = src_[pos_ + i];
        if (!is_hex(h)) fail("invalid unicode escape");
        code = code * 16 + static_cast<unsigned long>(hex_digit_value(h));
      }
      // Surrogates and codes above 0x10FFFF have no valid UTF-8 form, so they must be turned away
      // before append_utf8.
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) fail("escape of no unicode scalar value");
      pos_ += digits + 1;
      if (out) append_utf8(*out, static_cast<uint32_t>(code));
      return;
    }
    // Paired by position: a character's index in `names` picks its meaning, so both strings must
    // change together.
    static constexpr std::string_view names = "btnfr\"\\", meanings = "\b\t\n\f\r\"\\";
    size_t which = names.find(c);
    if (which == std::string_view::npos) fail("invalid escape");
    if (out) *out += meanings[which];
    ++pos_;
  }

  // Checks the text without decoding it, since these strings serve as values, whose contents are
  // not kept. Backslashes act in the double-quoted form alone.
  void multiline_string(char quote) {
    pos_ += 3;
    if (!at_end() && src_[pos_] == '\n') ++pos_;
    for (;;) {
      if (at_end()) fail("unterminated string");
      char c = src_[pos_];
      if (c == quote) {
        if (starts_with(quote == '"' ? "\"\"\"" : "'''")) break;
        ++pos_;
      } else if (c == '\\' && quote == '"') {
        escape(true);
      } else if (is_control(c) && c != '\n') {
        fail("control character in a string");
      } else {
        ++pos_;
      }
    }
    pos_ += 3;
    // Up to two quotes right before the closing three belong to the text.
    for (int extra = 0; extra < 2 && !at_end() && src_[pos_] == quote; ++extra) ++pos_;
  }

  // --- other values

  size_t digits_with_underscores(bool (*digit)(char)) {
    // An underscore is taken just together with a digit after it: `1_000` is read whole, while
    // `1__0` stops after the 1 and the rest fails as leftover text. The result is the length read,
    // 0 when no digit stands here.
    size_t start = pos_;
    if (at_end() || !digit(src_[pos_])) return 0;
    ++pos_;
    while (!at_end()) {
      if (digit(src_[pos_])) {
        ++pos_;
      } else if (src_[pos_] == '_' && pos_ + 1 < src_.size() && digit(src_[pos_ + 1])) {
        pos_ += 2;
      } else {
        break;
      }
    }
    return pos_ - start;
  }

  bool fixed_digits(size_t at, size_t count) const {
    if (at + count > src_.size()) return false;
    for (size_t i = 0; i < count; ++i)
      if (!is_digit(src_[at + i])) return false;
    return true;
  }
  // Expects fixed_digits to have accepted the same span, as it checks neither bounds nor
  // characters.
  int number_at(size_t at, size_t count) const {
    int n = 0;
    for (size_t i = 0; i < count; ++i) n = n * 10 + (src_[at + i] - '0');
    return n;
  }

  // HH:MM:SS[.fraction] at `at`; its end, or 0.
  size_t time_at(size_t at) const {
    // 0 is free to mean no match, because a time that is found ends at least 8 past `at`.
    if (!fixed_digits(at, 2) || at + 8 > src_.size() || src_[at + 2] != ':' || !fixed_digits(at + 3, 2) ||
        src_[at + 5] != ':' || !fixed_digits(at + 6, 2))
      return 0;
    if (number_at(at, 2) > 23 || number_at(at + 3, 2) > 59 || number_at(at + 6, 2) > 59) return 0;
    size_t end = at + 8;
    if (end + 1 < src_.size() && src_[end] == '.' && is_digit(src_[end + 1])) {
      ++end;
      while (end < src_.size() && is_digit(src_[end])) ++end;
    }
    return end;
  }

  // Returning false leaves pos_ where it was, so number() can try the same text. Text shaped like
  // a date but outside the calendar throws instead.
  bool date_time() {
    size_t at = pos_;
    if (fixed_digits(at, 4) && at + 10 <= src_.size() && src_[at + 4] == '-' && fixed_digits(at + 5, 2) &&
        src_[at + 7] == '-' && fixed_digits(at + 8, 2)) {
      int year = number_at(at, 4), month = number_at(at + 5, 2), day = number_at(at + 8, 2);
      // February has 29 here; the leap-year test below then refuses 1900-02-29, as 1900 divides by
      // 100 but not by 400.
      static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1]) fail("invalid date");
      // RFC 3339 years run from 0000 (a leap year) to 9999.
      bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      if (month == 2 && day == 29 && !leap) fail("invalid date");
      pos_ = at + 10;
      if (pos_ < src_.size() && (src_[pos_] == 'T' || src_[pos_] == 't' || src_[pos_] == ' ')) {
        // The separator is consumed just when a valid time follows: in `1979-05-27 # note` the
        // date stands alone and the blank is left for the caller.
        if (size_t end = time_at(pos_ + 1)) {
          pos_ = end;
          if (!at_end() && (src_[pos_] == 'Z' || src_[pos_] == 'z')) {
            ++pos_;
          } else if (!at_end() && (src_[pos_] == '+' || src_[pos_] == '-') && fixed_digits(pos_ + 1, 2) &&
                     pos_ + 6 <= src_.size() && src_[pos_ + 3] == ':' && fixed_digits(pos_ + 4, 2) &&
                     number_at(pos_ + 1, 2) <= 23 && number_at(pos_ + 4, 2) <= 59) {
            pos_ += 6;
          }
        }
      }
      return true;
    }
    if (size_t end = time_at(at)) {
      pos_ = end;
      return true;
    }
    return false;
  }

  // TOML integers are 64-bit signed, and one that cannot be held losslessly is an error.
  bool fits_int64(size_t begin, size_t end, unsigned base, bool negative) const {
    // The sign is not part of the digits compared, so negative numbers get a limit one higher:
    // 2^63 against 2^63 - 1.
    const uint64_t limit = (uint64_t{1} << 63) - (negative ? 0 : 1);
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
      const char c = src_[i];
      if (c == '_') continue;
      // ORing 0x20 lowers a letter's case, so `F` and `f` both give 15.
      const unsigned digit = is_digit(c) ? static_cast<unsigned>(c - '0')
                                         : static_cast<unsigned>((c | 0x20) - 'a' + 10);
      // Asks whether value * base + digit would pass the limit without computing it, as that could
      // wrap. For a positive decimal at 922337203685477580, a next digit of 7 passes and 8 is
      // refused.
      if (value > (limit - digit) / base) return false;
      value = value * base + digit;
    }
    return true;
  }

  bool number() {
    size_t start = pos_;
    // Prefixed numbers take no sign: in `+0x1F` the path below reads the sign and the 0, and the x
    // fails as leftover text.
    if (starts_with("0x") || starts_with("0o") || starts_with("0b")) {
      char base = src_[pos_ + 1];
      pos_ += 2;
      auto digit = base == 'x'   ? is_hex
                   : base == 'o' ? +[](char c) { return c >= '0' && c <= '7'; }
                                 : +[](char c) { return c == '0' || c == '1'; };
      if (digits_with_underscores(digit) == 0) fail("invalid number");
      if (!fits_int64(start + 2, pos_, base == 'x' ? 16 : base == 'o' ? 8 : 2, false)) fail("integer out of range");
      return true;
    }
    const bool negative = !at_end() && src_[pos_] == '-';
    if (!at_end() && (src_[pos_] == '+' || src_[pos_] == '-')) ++pos_;
    if (at_end() || !is_digit(src_[pos_])) {
      // Gives the sign back so that value() can still match `+inf` or `-nan`.
      pos_ = start;
      return false;
    }
    const size_t digits = pos_;
    bool integer = true;
    if (src_[pos_] == '0')
      ++pos_;
    else
      digits_with_underscores(is_digit);
    const size_t integer_end = pos_;
    if (pos_ + 1 < src_.size() && src_[pos_] == '.' && is_digit(src_[pos_ + 1])) {
      ++pos_;
      integer = false;
      digits_with_underscores(is_digit);
    }
    if (!at_end() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
      // A second cursor looks ahead, so pos_ moves when a digit is found; in `1e+` the e stays
      // unread and fails as leftover text.
      size_t e = pos_ + 1;
      if (e < src_.size() && (src_[e] == '+' || src_[e] == '-')) ++e;
      if (e < src_.size() && is_digit(src_[e])) {
        pos_ = e;
        integer = false;
        digits_with_underscores(is_digit);
      }
    }
    if (integer && !fits_int64(digits, integer_end, 10, negative)) fail("integer out of range");
    if (!integer && beyond_binary64(digits, pos_)) fail("float out of range");
    return true;
  }

  // Floats are IEEE 754 binary64 values: one too large for it has none (toml++ refuses it too);
  // one too small for it is read as zero.
  bool beyond_binary64(size_t begin, size_t end) const {
    // from_chars accepts neither underscores nor a leading plus. The underscores are dropped here,
    // and the caller passes a start after the sign.
    std::string text;
    for (size_t i = begin; i < end; ++i)
      if (src_[i] != '_') text += src_[i];
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc::result_out_of_range) return false;
    // Out of range both ways: it is too large when its first significant digit stands above the units.
    long magnitude = 0;
    // Finds the place of the first nonzero digit, to which the exponent is added. `0.001e400`
    // gives -2 + 400 = 398, so it is too large; `12.5e-400` gives 2 - 400 = -398, so it passes as
    // zero.
    size_t at = 0;
    while (at < text.size() && text[at] == '0') ++at;
    if (at < text.size() && is_digit(text[at])) {
      while (at < text.size() && is_digit(text[at])) ++at, ++magnitude;
    } else if (at < text.size() && text[at] == '.') {
      ++at;
      while (at < text.size() && text[at] == '0') ++at, --magnitude;
    }
    const size_t e = text.find_first_of("eE");
    // strtol saturates a long exponent; held to a range where the sum cannot overflow.
    if (e != std::string::npos)
      magnitude += std::clamp(std::strtol(text.c_str() + e + 1, nullptr, 10), -100000L, 100000L);
    return magnitude > 0;
  }

  void array(int depth) {
    ++pos_;
    skip_comments_and_array_ws();
    if (!at_end() && src_[pos_] == ']') {
      ++pos_;
      return;
    }
    for (;;) {
      // Elements are checked by the same rules but not kept, so no wanted path can lead into an
      // array.
      std::unique_ptr<Node> ignored = value(depth + 1);
      skip_comments_and_array_ws();
      if (at_end() || (src_[pos_] != ']' && src_[pos_] != ',')) fail("unclosed array");
      if (src_[pos_++] == ']') return;
      // A closing bracket may follow the comma, as in `[1, 2,]`; an inline table has no such
      // allowance.
      skip_comments_and_array_ws();
      if (!at_end() && src_[pos_] == ']') {
        ++pos_;
        return;
      }
    }
  }

  std::unique_ptr<Node> inline_table(int depth) {
    auto table = std::make_unique<Node>();
    // Keys in here are relative to this table, so it needs flags of its own; the enclosing scope's
    // flags cover the table as a whole.
    Flags flags;
    ++pos_;
    skip_ws();
    if (!at_end() && src_[pos_] == '}') {
      ++pos_;
      return table;
    }
    for (;;) {
      Key k;
      std::unique_ptr<Node> item = key_and_value(k, depth + 1);
      const size_t start = item->pos;
      // Copied at once, since reading the next value overwrites the member.
      bool closed = item_is_container_;
      // The kind check below cannot catch `{a = {b = 1}, a.c = 2}`, because the node at a is a
      // Table; the flag is what shows it as closed.
      if (flags.is(k, Flags::Frozen)) fail("cannot change an inline table");
      Node* nest = table.get();
      for (size_t i = 0; i + 1 < k.size(); ++i) {
        auto& child = nest->children[k[i]];
        if (!child) {
          child = std::make_unique<Node>();
          child->pos = start;
        }
        if (child->kind != Node::Table) fail("cannot overwrite a value");
        nest = child.get();
      }
      if (nest->children.count(k.back())) fail("duplicate key in an inline table");
      nest->children[k.back()] = std::move(item);
      skip_ws();
      if (at_end() || (src_[pos_] != '}' && src_[pos_] != ',')) fail("unclosed inline table");
      if (src_[pos_++] == '}') return table;
      if (closed) flags.set(k, Flags::Frozen, true);
      // Line feeds are not skipped and a key must come next, so `{a = 1,}` fails, as does a line
      // break between entries.
      skip_ws();
    }
  }

  // A value node; item_is_container_ says whether it was an array (inline tables are Table nodes).
  std::unique_ptr<Node> value(int depth) {
    // array() and inline_table() pass depth + 1 for what they hold, so values at depths 0 to 64
    // are read and one at 65 is refused.
    if (depth > max_depth) fail("nested too deeply");
    // Nested values pass through here and change the member, so the array and inline table
    // branches set it after their contents are read.
    item_is_container_ = false;
    if (at_end()) fail("a value is missing");
    char c = src_[pos_];
    if (c == '"') {
      if (starts_with("\"\"\""))
        multiline_string('"');
      else
        basic_string();
    } else if (c == '\'') {
      if (starts_with("'''"))
        multiline_string('\'');
      else
        literal_string();
    } else if (starts_with("true")) {
      pos_ += 4;
    } else if (starts_with("false")) {
      pos_ += 5;
    } else if (c == '[') {
      array(depth);
      item_is_container_ = true;
      return leaf();
    } else if (c == '{') {
      std::unique_ptr<Node> table = inline_table(depth);
      table->is_value = true;
      item_is_container_ = true;
      return table;
    } else if (!date_time() && !number()) {
      // Both readers left pos_ unmoved. date_time() has to go first, because number() would accept
      // the 1979 of `1979-05-27` and leave the rest.
      if (starts_with("inf") || starts_with("nan")) {
        pos_ += 3;
      } else if (starts_with("+inf") || starts_with("-inf") || starts_with("+nan") || starts_with("-nan")) {
        pos_ += 4;
      } else {
        fail("invalid value");
      }
    }
    return leaf();
  }

  static std::unique_ptr<Node> leaf() {
    auto node = std::make_unique<Node>();
    node->kind = Node::Value;
    node->is_value = true;
    return node;
  }

  // --- the tree

  // The table at `key`, made where missing; the last element of an array of tables stands for it.
  Node* nest(const Key& key, size_t count) {
    // Inline tables pass the kind check here, so callers test the Frozen flag before they call.
    Node* node = &root_;
    for (size_t i = 0; i < count; ++i) {
      auto& child = node->children[key[i]];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
      if (node->kind == Node::TableArray) node = node->elements.back().get();
      if (node->kind != Node::Table) fail("cannot overwrite a value");
    }
    return node;
  }

  Key create_dict_rule() {
    ++pos_;
    skip_ws();
    Key k = key();
    // A table that a longer header merely passed through is not flagged, so `[a.b]` followed by
    // `[a]` is legal, but a second `[a]` is not.
    if (flags_.is(k, Flags::ExplicitNest) || flags_.is(k, Flags::Frozen)) fail("cannot declare a table twice");
    flags_.set(k, Flags::ExplicitNest, false);
    nest(k, k.size());
    if (!starts_with("]")) fail("expected ']' after a table name");
    ++pos_;
    return k;
  }

  Key create_list_rule() {
    pos_ += 2;
    skip_ws();
    Key k = key();
    if (flags_.is(k, Flags::Frozen)) fail("cannot change an array");
    // Must follow the Frozen check, because it would erase that mark as well.
    flags_.unset_all(k);
    flags_.set(k, Flags::ExplicitNest, false);
    Node* parent = nest(k, k.size() - 1);
    auto& list = parent->children[k.back()];
    if (!list) {
      list = std::make_unique<Node>();
      list->kind = Node::TableArray;
    }
    // Catches `[a]` followed by `[[a]]`, which the flags no longer show once unset_all has run.
    if (list->kind != Node::TableArray) fail("cannot overwrite a value");
    list->elements.push_back(std::make_unique<Node>());
    if (!starts_with("]]")) fail("expected ']]' after an array of tables name");
    pos_ += 2;
    return k;
  }

  // `key = value` from here: the key into `k`, and the value with where the pair and the value stand.
  std::unique_ptr<Node> key_and_value(Key& k, int depth) {
    const size_t start = pos_;
    k = key();
    if (at_end() || src_[pos_] != '=') fail("expected '=' after a key");
    ++pos_;
    skip_ws();
    // Taken after the blanks, while value_end is taken before any that follow, so the span holds
    // the value's text alone.
    const size_t value_begin = pos_;
    std::unique_ptr<Node> item = value(depth);
    item->pos = start;
    item->value_begin = value_begin;
    item->value_end = pos_;
    return item;
  }

  void key_value_rule(const Key& header) {
    Key k;
    std::unique_ptr<Node> item = key_and_value(k, 0);
    Key path = header;
    for (size_t i = 0; i + 1 < k.size(); ++i) {
      path.push_back(k[i]);
      // Dotted keys may not reach into a table that a header declared: `[a.b]`, then `[a]` with
      // `b.c = 1`, fails here.
      if (flags_.is(path, Flags::ExplicitNest)) fail("cannot redefine a table with dotted keys");
      flags_.add_pending(path);
    }
    if (flags_.is(path, Flags::Frozen)) fail("cannot change an inline table");
    Node* parent = nest(path, path.size());
    if (parent->children.count(k.back())) fail("cannot overwrite a value");
    if (item_is_container_) {
      path.push_back(k.back());
      // Recursive, so that after `a = {b = 1}` a header `[a.c]` is refused too.
      flags_.set(path, Flags::Frozen, true);
    }
    parent->children[k.back()] = std::move(item);
  }

  std::string_view src_;
  size_t pos_ = 0;
  Node root_;
  Flags flags_;
  bool item_is_container_ = false;
};

// Counts line feeds before `pos`. Dropping CRs and the byte-order mark removes none, so a line
// number in the copy holds for the document too.
size_t line_of(std::string_view text, size_t pos) {
  return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

}  // namespace

TomlValidation validate_toml(std::string_view document, const std::vector<std::string>& wanted) {
  TomlValidation result;
  if (size_t bad = invalid_utf8_at(document); bad != std::string_view::npos) {
    result.fault = "invalid UTF-8";
    result.fault_line = line_of(document, bad);
    return result;
  }
  // As a TOML reader sees it: CR LF is a line end, a byte-order mark at the start is no text.
  std::string text;
  // A CR without an LF after it is kept, and the parser then refuses it.
  text.reserve(document.size());
  size_t skip = document.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (size_t i = skip; i < document.size(); ++i)
    if (!(document[i] == '\r' && i + 1 < document.size() && document[i + 1] == '\n')) text += document[i];
  Parser parser(text);
  try {
    // Points into the tree that `parser` owns, so the parser must outlive the search.
    const Node* node = &parser.parse();
    result.valid = true;
    // Goes down one level per key; a missing key or an array of tables ends the search with null.
    // The document still counts as valid then, and value_line stays empty.
    for (size_t i = 0; node && i < wanted.size(); ++i) {
      auto it = node->children.find(wanted[i]);
      node = it == node->children.end() ? nullptr : it->second.get();
      if (node && node->kind == Node::TableArray) node = nullptr;
    }
    // A table made by a header or by dotted keys is no value; one written inline is.
    if (node && node->is_value && !wanted.empty()) {
      result.value_line = line_of(text, node->pos);
      // Columns in the line as the document holds it: after a byte-order mark, before any CR.
      const size_t value_line = line_of(text, node->value_begin);
      if (value_line == *result.value_line && line_of(text, node->value_end) == value_line) {
        // In `a = 5`, LF, `b = 7`, the 7 is at offset 10 and its line starts at 6, giving columns
        // 4 and 5. On the first line after a byte-order mark, the 5 would get 7 and 8 instead of 4
        // and 5.
        const size_t newline = node->value_begin == 0 ? std::string::npos : text.rfind('\n', node->value_begin - 1);
        const size_t first = newline == std::string::npos ? 0 : newline + 1;
        result.value_columns = {node->value_begin - first + (value_line == 0 ? skip : 0),
                                node->value_end - first + (value_line == 0 ? skip : 0)};
      }
    }
  } catch (const Fault& fault) {
    result.fault = fault.what;
    result.fault_line = line_of(text, std::min(fault.pos, text.size()));
  }
  return result;
}

}  // namespace orvale
