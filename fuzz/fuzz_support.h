#pragma once
// What the fuzz targets share: page text made from fuzz bytes, the rules' plain fragment scan
// to compare with, and a check that stops the run with its reason.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrik::fuzz {

// A failed invariant is a crash to libFuzzer, which then keeps the input.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// UTF-8 sequences (surrogates included, so every code unit can be reached) become their UTF-16
// units; any other byte stands for itself as U+0000..U+00FF. Seeds stay readable UTF-8.
inline std::u16string TextOfBytes(std::span<const uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  size_t i = 0;
  const auto continuation = [&](size_t at) { return at < bytes.size() && (bytes[at] >> 6) == 2; };
  while (i < bytes.size()) {
    const uint8_t lead = bytes[i];
    if (lead >= 0xC0 && lead < 0xE0 && continuation(i + 1)) {
      text.push_back(static_cast<char16_t>((lead & 0x1F) << 6 | (bytes[i + 1] & 0x3F)));
      i += 2;
    } else if (lead >= 0xE0 && lead < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
      text.push_back(static_cast<char16_t>((lead & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 |
                                           (bytes[i + 2] & 0x3F)));
      i += 3;
    } else if (lead >= 0xF0 && lead < 0xF5 && continuation(i + 1) && continuation(i + 2) &&
               continuation(i + 3)) {
      const char32_t c = (lead & 0x07) << 18 | (bytes[i + 1] & 0x3F) << 12 |
                         (bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        i += 4;
      } else {
        text.push_back(lead);
        ++i;
      }
    } else {
      text.push_back(lead);
      ++i;
    }
  }
  return text;
}

inline bool IsWellFormedUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// The fragments as the rules define them, found the slow and obvious way: at each ">", read
// on over allowed units; a "<" right after at least one of them closes a fragment.
// Offset and length of each fragment.
inline std::vector<std::pair<size_t, size_t>> PlainFragmentScan(std::u16string_view text,
                                                                bool slashEndsRun) {
  const auto allowed = [&](char16_t c) {
    return c != u'<' && c != u'>' && !(slashEndsRun && c == u'/');
  };
  std::vector<std::pair<size_t, size_t>> fragments;
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] != u'>') {
      ++p;
      continue;
    }
    size_t q = p + 1;
    while (q < text.size() && allowed(text[q])) ++q;
    if (q < text.size() && text[q] == u'<' && q > p + 1) {
      fragments.emplace_back(p, q - p + 1);
      p = q + 1;
    } else {
      ++p;
    }
  }
  return fragments;
}

}  // namespace tovrik::fuzz
