#pragma once
// Decoding the character references of page text into the characters they stand for.

#include <string>
#include <string_view>

namespace tovrik {

// "&nbsp;" (and "&nbsp") becomes a plain space; the named references of HTML 4 with their
// semicolon, amp/lt/gt/quot also without (when no letter or digit follows the name); decimal
// and hexadecimal references with their semicolon (0, surrogates and values past U+10FFFF give
// U+FFFD). Everything else is copied as written.
std::u16string DecodeCharRefs(std::u16string_view text);

// The same, appended to out; text must not view out's own storage.
void AppendDecodedCharRefs(std::u16string_view text, std::u16string& out);

}  // namespace tovrik
