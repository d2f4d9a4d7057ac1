#pragma once
// The character sets the board serves its pages in, and encoding a page into one of them.

#include <string>
#include <string_view>

namespace tovrik {

enum class PageCharset { EucJp, ShiftJis, Utf8 };

// The name that the Content-Type header and the meta tag carry: "EUC-JP", "Shift_JIS", "UTF-8".
std::string_view CharsetLabel(PageCharset charset);

// The page in the charset's bytes (Shift_JIS as Windows-31J); a character the charset lacks
// becomes a decimal character reference, as a browser would send it.
std::string EncodePage(std::u16string_view page, PageCharset charset);

}  // namespace tovrik
