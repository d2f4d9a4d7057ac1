/*
 * Opens ICU converters and turns whole byte strings into UTF-16 with them. OpenIcuConverter
 * installs a callback that either writes U+FFFD or skips, and ICU calls it from within
 * ConvertToUtf16 for bytes it cannot decode. An unknown converter name gives null, while later ICU
 * failures throw IcuConversionError.
 */
#include "text/icu_conversion.h"

#include <unicode/ucnv_cb.h>

namespace tovrik {
namespace {

void WriteReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                               UConverterCallbackReason reason, UErrorCode* error) {
  // Later reasons (reset, close, clone) carry no bytes to replace.
  if (reason > UCNV_IRREGULAR) return;
  // ICU enters with the error already set. It has to be cleared first, since the write does
  // nothing on a failure code and conversion would stop here.
  static constexpr UChar kReplacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

std::string ConverterName(UConverter* converter) {
  UErrorCode error = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter, &error);
  return U_SUCCESS(error) ? name : "an unnamed converter";
}

}  // namespace

IcuConverter OpenIcuConverter(const char* name, UndecodableBytes undecodable) {
  UErrorCode error = U_ZERO_ERROR;
  IcuConverter converter(ucnv_open(name, &error));
  if (U_FAILURE(error)) return nullptr;
  const UConverterToUCallback callback = undecodable == UndecodableBytes::kReplace
                                             ? WriteReplacementCharacter
                                             : UCNV_TO_U_CALLBACK_SKIP;
  ucnv_setToUCallBack(converter.get(), callback, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) {
    throw IcuConversionError(std::string("ICU: setting what ") + name +
                             " writes for undecodable bytes failed: " + u_errorName(error));
  }
  return converter;
}

std::u16string ConvertToUtf16(UConverter* converter, std::string_view bytes) {
  // Drops state left by an earlier conversion, so a converter can be used again.
  ucnv_resetToUnicode(converter);
  // Most code pages give at most one unit a byte; the loop below grows the text for the rest.
  std::u16string text(bytes.size() + 16, u'\0');
  const char* source = bytes.data();
  const char* const sourceLimit = bytes.data() + bytes.size();
  UChar* target = text.data();
  while (true) {
    // Must be fresh in each round: ICU returns at once when it is handed a failure code.
    UErrorCode error = U_ZERO_ERROR;
    // The true is the flush flag: no more input follows, so a character cut off at the end is
    // treated as undecodable instead of being awaited.
    ucnv_toUnicode(converter, &target, text.data() + text.size(), &source, sourceLimit, nullptr,
                   true, &error);
    const auto written = static_cast<size_t>(target - text.data());
    if (error != U_BUFFER_OVERFLOW_ERROR) {
      if (U_FAILURE(error)) {
        throw IcuConversionError("ICU: converting bytes from " + ConverterName(converter) +
                                 " to UTF-16 failed: " + u_errorName(error));
      }
      text.resize(written);
      return text;
    }
    // source keeps its place, but resizing can move the text, so target is rebuilt from the count.
    // For example, 67 bytes that need 128 units start with room for 83, overflow once and fit in
    // 166.
    text.resize(text.size() * 2);
    target = text.data() + written;
  }
}

}  // namespace tovrik
