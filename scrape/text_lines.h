#pragma once
// Lines of text kept end to end in one buffer: the lines of one page live and die together, and
// one allocation for all of them costs less than one for each.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik {

class TextLines {
 public:
  // Room for this many lines of this many code units in all.
  void Reserve(size_t lines, size_t units) {
    ends_.reserve(lines);
    text_.reserve(units);
  }

  // Adds one line: write appends its text to the buffer it is given, and nothing else.
  template <typename Write>
  void AddLine(Write&& write) {
    write(text_);
    ends_.push_back(text_.size());
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

  // Line i of size(); i must be in range.
  std::u16string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::u16string_view(text_).substr(begin, ends_[i] - begin);
  }

  // The lines in order, as views into this object.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::u16string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::u16string_view;

    Iterator(const TextLines& lines, size_t line) : lines_(&lines), line_(line) {}
    std::u16string_view operator*() const { return (*lines_)[line_]; }
    Iterator& operator++() {
      ++line_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++line_;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const TextLines* lines_;
    size_t line_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

 private:
  std::u16string text_;
  std::vector<size_t> ends_;
};

}  // namespace tovrik
