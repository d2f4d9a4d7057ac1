#pragma once
// Bytes of a code page to UTF-16 through ICU: an owned converter, opened with what the viewer
// writes for bytes it cannot decode, and the conversion of a whole text.

#include <unicode/ucnv.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrik {

// ICU failed on an open converter; what() names the converter and ICU's error.
class IcuConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct IcuConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using IcuConverter = std::unique_ptr<UConverter, IcuConverterCloser>;

// What a converter writes for a byte sequence it cannot map or that is invalid.
enum class UndecodableBytes {
  kReplace,  // U+FFFD, as a browser writes it; never ICU's U+001A
  kSkip,     // nothing
};

// ICU's converter for name (any of ICU's aliases); nullptr when ICU knows no such converter.
// Throws IcuConversionError when ICU cannot set what it writes for undecodable bytes.
IcuConverter OpenIcuConverter(const char* name, UndecodableBytes undecodable);

// The whole of bytes as UTF-16, converter reset first so that no earlier text leaves state
// behind. Throws IcuConversionError naming the converter when ICU fails.
std::u16string ConvertToUtf16(UConverter* converter, std::string_view bytes);

}  // namespace tovrik
