#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// The relative paths of the files an extraction wrote, in archive order, held as one text with an
// end offset per entry: a few bytes per file beside the name itself, where a list of paths costs
// an allocation per path and per component. Reading an entry builds its path.
class WrittenList {
 public:
  using Text = std::filesystem::path::string_type;

  void clear() {
    text_.clear();
    ends_.clear();
  }
  void push_back(const std::filesystem::path& relative) {
    text_ += relative.native();
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::filesystem::path operator[](size_t i) const { return std::filesystem::path(Text(name(i))); }
  // The entry's native text, without building a path; valid until the list changes.
  std::basic_string_view<Text::value_type> name(size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::basic_string_view<Text::value_type>(text_).substr(start, ends_[i] - start);
  }

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::filesystem::path;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::filesystem::path;
    const_iterator(const WrittenList* list, size_t at) : list_(list), at_(at) {}
    std::filesystem::path operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    const WrittenList* list_;
    size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  Text text_;
  std::vector<uint32_t> ends_;  // fewer than 65535 names of at most 260 bytes
};

}  // namespace orvale
