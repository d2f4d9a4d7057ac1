/*
 * Builds the board's request addresses from a base, a fixed query start and the caller's values.
 * Both URL functions pass the topic id through PercentEncode, which turns UTF-16 into UTF-8 and
 * then escapes it byte by byte, so a value cannot add a parameter of its own.
 */
#include "net/board_address.h"

#include <unicode/ustring.h>

#include <stdexcept>

namespace tovrik {

const std::string_view BoardBase = TOVRIK_BOARD_BASE;

namespace {

constexpr std::string_view kQueryBeforeTopic = "/bbs?.mm=FNNS&action=m&board=1061457&tid=";

std::string Utf8WithReplacement(std::u16string_view text) {
  // Three bytes per UTF-16 unit always suffice: a surrogate pair takes four bytes for its two
  // units.
  std::string utf8(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  // A lone surrogate becomes U+FFFD instead of an error. A completely filled buffer only raises a
  // warning about the missing terminator, which U_FAILURE lets pass.
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
  if (U_FAILURE(error)) {
    throw std::runtime_error(std::string("a query value could not become UTF-8: ") +
                             u_errorName(error));
  }
  utf8.resize(length);
  return utf8;
}

bool IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string PercentEncode(std::u16string_view value) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned, so that the shift below gives an index from 0 to 15: U+00E9 is the bytes C3 A9 and
  // becomes "%C3%A9".
  for (const unsigned char byte : Utf8WithReplacement(value)) {
    if (IsUnreserved(byte)) {
      encoded += static_cast<char>(byte);
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

std::string MessageListUrl(std::string_view boardBase, std::u16string_view topicId, int32_t first) {
  return std::string(boardBase) + std::string(kQueryBeforeTopic) + PercentEncode(topicId) +
         "&sid=1061457&mid=1&type=date&first=" + std::to_string(first);
}

std::string MessageUrl(std::string_view boardBase, std::u16string_view topicId,
                       std::u16string_view messageNo) {
  return std::string(boardBase) + std::string(kQueryBeforeTopic) + PercentEncode(topicId) +
         "&sid=1061457&mid=" + PercentEncode(messageNo);
}

}  // namespace tovrik
