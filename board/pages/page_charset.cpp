#include "board/pages/page_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace tovrik {

namespace {

const char* IcuConverterName(PageCharset charset) {
  switch (charset) {
    case PageCharset::EucJp:
      return "EUC-JP";
    case PageCharset::ShiftJis:
      return "windows-31j";
    case PageCharset::Utf8:
      return "UTF-8";
  }
  throw std::invalid_argument("IcuConverterName: no such charset");
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

void ThrowOnFailure(UErrorCode error, std::string_view step, PageCharset charset) {
  if (U_FAILURE(error)) {
    throw std::runtime_error("EncodePage: " + std::string(step) + " for " +
                             std::string(CharsetLabel(charset)) + ": " + u_errorName(error));
  }
}

// ICU's own escape skips a missing character that Unicode calls default-ignorable (a variation
// selector, a zero-width space, a direction mark): the page would lose it. Every missing
// character becomes its reference here.
void EscapeEveryMissing(const void* /*context*/, UConverterFromUnicodeArgs* args,
                        const UChar* /*units*/, int32_t /*length*/, UChar32 codePoint,
                        UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  const std::string reference = "&#" + std::to_string(codePoint) + ";";
  *error = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, reference.data(), static_cast<int32_t>(reference.size()), 0, error);
}

}  // namespace

std::string_view CharsetLabel(PageCharset charset) {
  switch (charset) {
    case PageCharset::EucJp:
      return "EUC-JP";
    case PageCharset::ShiftJis:
      return "Shift_JIS";
    case PageCharset::Utf8:
      return "UTF-8";
  }
  throw std::invalid_argument("CharsetLabel: no such charset");
}

std::string EncodePage(std::u16string_view page, PageCharset charset) {
  UErrorCode error = U_ZERO_ERROR;
  const Converter converter(ucnv_open(IcuConverterName(charset), &error));
  ThrowOnFailure(error, "opening the converter", charset);
  ucnv_setFromUCallBack(converter.get(), EscapeEveryMissing, nullptr, nullptr, nullptr, &error);
  ThrowOnFailure(error, "setting the escape for missing characters", charset);

  // Converted a piece at a time, so that no size passed to ICU outgrows its int32_t whatever
  // the page's length.
  std::string bytes;
  std::array<char, 65536> piece{};
  const UChar* source = page.data();
  const UChar* const sourceEnd = page.data() + page.size();
  do {
    char* target = piece.data();
    error = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.get(), &target, piece.data() + piece.size(), &source, sourceEnd,
                     nullptr, true, &error);
    bytes.append(piece.data(), static_cast<std::size_t>(target - piece.data()));
  } while (error == U_BUFFER_OVERFLOW_ERROR);
  ThrowOnFailure(error, "converting the page", charset);
  return bytes;
}

}  // namespace tovrik
