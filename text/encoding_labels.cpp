/*
 * Turns a charset label found in a page or its Content-Type into the name of an ICU converter and
 * the kind of its encoding. A constant table lists each encoding once with its labels in one
 * space-separated string. The first lookup splits those strings into a hash map that later calls
 * share and only read. A lookup trims and lowercases the label, then needs an exact match, so
 * ICU's own alias matching never takes part. DecoderOfLabel in the page decoder acts on the kind
 * before it uses the name.
 */
#include "text/encoding_labels.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace tovrik {
namespace {

// Labels must be lower case with exactly one space between them: the lookup lowercases its input,
// so a label with a capital here would never match, and a doubled space would index an empty
// label.
struct LabelsOfEncoding {
  Encoding encoding;
  std::string_view labels;  // separated by spaces
};

// ChooseDecoder accepts this kind from a meta tag, whereas kUtf16 found there ends its search and
// gives UTF-8.
constexpr EncodingKind kAscii = EncodingKind::kAsciiCompatible;

// The standard's table. Where ICU's converter of the same name decodes otherwise, the name is
// of the one that decodes as the standard says: Shift_JIS is Windows-31J, GBK is gb18030,
// Big5 is Big5-HKSCS, EUC-KR is windows-949. ISO-8859-16 stays, though ICU may lack it: the
// declaration is then passed over like an unknown one. x-user-defined has no ICU converter.
constexpr auto kEncodings = std::to_array<LabelsOfEncoding>({
    {{"UTF-8", kAscii}, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {{"IBM866", kAscii}, "866 cp866 csibm866 ibm866"},
    {{"ISO-8859-2", kAscii},
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {{"ISO-8859-3", kAscii},
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {{"ISO-8859-4", kAscii},
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {{"ISO-8859-5", kAscii},
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {{"ISO-8859-6", kAscii},
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {{"ISO-8859-7", kAscii},
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {{"ISO-8859-8", kAscii},
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual"},
    {{"ISO-8859-8-I", kAscii}, "csiso88598i iso-8859-8-i logical"},
    {{"ISO-8859-10", kAscii}, "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {{"ISO-8859-13", kAscii}, "iso-8859-13 iso8859-13 iso885913"},
    {{"ISO-8859-14", kAscii}, "iso-8859-14 iso8859-14 iso885914"},
    {{"ISO-8859-15", kAscii}, "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {{"ISO-8859-16", kAscii}, "iso-8859-16"},
    {{"KOI8-R", kAscii}, "cskoi8r koi koi8 koi8-r koi8_r"},
    {{"KOI8-U", kAscii}, "koi8-ru koi8-u"},
    {{"macintosh", kAscii}, "csmacintosh mac macintosh x-mac-roman"},
    {{"windows-874", kAscii}, "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {{"windows-1250", kAscii}, "cp1250 windows-1250 x-cp1250"},
    {{"windows-1251", kAscii}, "cp1251 windows-1251 x-cp1251"},
    {{"windows-1252", kAscii},
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {{"windows-1253", kAscii}, "cp1253 windows-1253 x-cp1253"},
    {{"windows-1254", kAscii},
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {{"windows-1255", kAscii}, "cp1255 windows-1255 x-cp1255"},
    {{"windows-1256", kAscii}, "cp1256 windows-1256 x-cp1256"},
    {{"windows-1257", kAscii}, "cp1257 windows-1257 x-cp1257"},
    {{"windows-1258", kAscii}, "cp1258 windows-1258 x-cp1258"},
    {{"x-mac-cyrillic", kAscii}, "x-mac-cyrillic x-mac-ukrainian"},
    {{"gb18030", kAscii},
     "chinese csgb2312 csiso58gb231280 gb18030 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {{"Big5-HKSCS", kAscii}, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {{"EUC-JP", kAscii}, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {{"ISO-2022-JP", kAscii}, "csiso2022jp iso-2022-jp"},
    {{"windows-31j", kAscii},
     "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {{"windows-949", kAscii},
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {{"", EncodingKind::kReplacement},
     "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {{"UTF-16BE", EncodingKind::kUtf16}, "unicodefffe utf-16be"},
    {{"UTF-16LE", EncodingKind::kUtf16},
     "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
});

using EncodingsByLabel = std::unordered_map<std::string_view, Encoding>;

// The keys are views into the table's string literals, which live as long as the program, so the
// map copies no label text. If a label stood under two encodings, emplace would keep the earlier
// one.
EncodingsByLabel IndexLabels() {
  EncodingsByLabel byLabel;
  for (const LabelsOfEncoding& entry : kEncodings) {
    std::string_view labels = entry.labels;
    while (!labels.empty()) {
      // The last label has no space after it: find then gives npos, and min cuts it to the length.
      // For "koi8-ru koi8-u", end is 7 and 8 characters go; then end is 6, and the min below
      // removes 6 rather than 7, which ends the loop.
      const std::size_t end = std::min(labels.find(' '), labels.size());
      byLabel.emplace(labels.substr(0, end), entry.encoding);
      labels.remove_prefix(std::min(end + 1, labels.size()));
    }
  }
  return byLabel;
}

// Vertical tab is left out, though std::isspace takes it; the test also does not depend on the
// locale.
bool IsAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

// " Shift_JIS\n" is trimmed, lowercased to "shift_jis" and found under windows-31j. An empty or
// all-whitespace label matches nothing, so callers may pass a missing charset as an empty view.
std::optional<Encoding> EncodingOfLabel(std::string_view label) {
  while (!label.empty() && IsAsciiWhitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsAsciiWhitespace(label.back())) label.remove_suffix(1);
  std::string lower(label);
  // Only A to Z change; bytes from 0x80 up pass through as they are, whatever the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  // Built on the first call; the language makes this initialization safe when several threads
  // arrive at once.
  static const EncodingsByLabel byLabel = IndexLabels();
  const auto found = byLabel.find(lower);
  if (found == byLabel.end()) return std::nullopt;
  // The copy's icuName points to a string literal, so it stays valid after the call.
  return found->second;
}

}  // namespace tovrik
