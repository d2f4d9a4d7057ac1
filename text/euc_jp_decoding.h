#pragma once
// A fast EUC-JP decoder for the common page, of ASCII and two-byte codes only. Whatever it
// decodes is exactly what ICU's EUC-JP converter gives; anything else is left to ICU.

#include <optional>
#include <string>
#include <string_view>

namespace tovrik {

// ICU's own name of its EUC-JP converter, as ucnv_getName gives it; empty when ICU has none.
const char* EucJpConverterName();

// The UTF-16 text of bytes when each byte is ASCII or belongs to a pair in 0xA1..0xFE that ICU
// maps; else nullopt (half-width kana, JIS X 0212, C1 bytes, a lone lead byte, an unmapped pair).
// Throws IcuConversionError when ICU cannot give the table it is built from.
std::optional<std::u16string> DecodeCommonEucJp(std::string_view bytes);

}  // namespace tovrik
