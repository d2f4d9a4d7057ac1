#include "text/page_decoding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "text/encoding_labels.h"
#include "text/euc_jp_decoding.h"
#include "text/icu_conversion.h"

namespace tovrik {
namespace {

constexpr std::size_t kMetaScanBytes = 1024;

char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ToLowerAscii);
  return lower;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// An open converter with what DecodePage asks of it on every page, found once.
struct CharsetConverter {
  IcuConverter converter;
  std::string name;  // ICU's own name of the charset; empty when ICU gives none
  bool eucJp = false;
};

std::optional<CharsetConverter> Open(const char* icuName) {
  IcuConverter converter = OpenIcuConverter(icuName, UndecodableBytes::kReplace);
  if (!converter) return std::nullopt;
  UErrorCode error = U_ZERO_ERROR;
  const char* name = ucnv_getName(converter.get(), &error);
  if (U_FAILURE(error)) return CharsetConverter{std::move(converter), {}, false};
  const bool eucJp = std::strcmp(name, EucJpConverterName()) == 0;
  return CharsetConverter{std::move(converter), name, eucJp};
}

// One converter per encoding, opened once per thread; nullptr when ICU has none. The labels
// name a few dozen encodings, so the cache stays small.
const CharsetConverter* CachedConverter(const char* icuName) {
  thread_local std::map<std::string, std::optional<CharsetConverter>, std::less<>> cache;
  auto found = cache.find(icuName);
  if (found == cache.end()) found = cache.emplace(icuName, Open(icuName)).first;
  return found->second ? &*found->second : nullptr;
}

// How a page is decoded: by the replacement encoding, or by the converter.
struct PageDecoder {
  EncodingKind kind;
  const CharsetConverter* converter;  // nullptr for the replacement encoding
};

// The decoder of a declared label; nullopt when no browser takes the label, or ICU has no
// converter for its encoding: then the next rule decides.
std::optional<PageDecoder> DecoderOfLabel(std::string_view label) {
  const std::optional<Encoding> encoding = EncodingOfLabel(label);
  if (!encoding) return std::nullopt;
  if (encoding->kind == EncodingKind::kReplacement) return PageDecoder{encoding->kind, nullptr};
  const CharsetConverter* converter = CachedConverter(encoding->icuName);
  if (converter == nullptr) return std::nullopt;
  return PageDecoder{encoding->kind, converter};
}

bool StartsWithLowered(std::string_view text, std::string_view lowered) {
  return text.size() >= lowered.size() &&
         std::equal(lowered.begin(), lowered.end(), text.begin(),
                    [](char l, char c) { return l == ToLowerAscii(c); });
}

// The value of a "charset=" parameter, as in a Content-Type header or a meta content attribute.
std::string_view CharsetParameter(std::string_view mediaType) {
  constexpr std::string_view kName = "charset";
  for (std::size_t at = 0; at + kName.size() <= mediaType.size(); ++at) {
    if (!StartsWithLowered(mediaType.substr(at), kName)) continue;
    std::string_view rest = Trim(mediaType.substr(at + kName.size()));
    if (rest.empty() || rest.front() != '=') continue;
    rest = Trim(rest.substr(1));
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
      const char quote = rest.front();
      rest.remove_prefix(1);
      return rest.substr(0, rest.find(quote));
    }
    return rest.substr(0, std::min(rest.find(';'), rest.find_first_of(" \t\r\n")));
  }
  return {};
}

std::optional<std::string_view> CharsetOfByteOrderMark(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (body.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (body.starts_with("\xFE\xFF")) return "UTF-16BE";
  return std::nullopt;
}

struct Attribute {
  std::string name;
  std::string_view value;
};

// The value that starts at at, just after an attribute's "=", quoted or not; at moves past it.
std::string_view ReadAttributeValue(std::string_view tag, std::size_t& at) {
  while (at < tag.size() && IsSpace(tag[at])) ++at;
  if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
    const char quote = tag[at++];
    const std::size_t end = std::min(tag.find(quote, at), tag.size());
    const std::string_view value = tag.substr(at, end - at);
    at = end + 1;
    return value;
  }
  const std::size_t start = at;
  while (at < tag.size() && !IsSpace(tag[at]) && tag[at] != '>') ++at;
  return tag.substr(start, at - start);
}

// Attributes of one tag, from just after its name up to its ">" (or the end of the text).
std::vector<Attribute> ParseAttributes(std::string_view tag) {
  std::vector<Attribute> attributes;
  std::size_t at = 0;
  while (true) {
    while (at < tag.size() && (IsSpace(tag[at]) || tag[at] == '/')) ++at;
    if (at >= tag.size() || tag[at] == '>') return attributes;
    const std::size_t nameStart = at;
    while (at < tag.size() && !IsSpace(tag[at]) && tag[at] != '=' && tag[at] != '>') ++at;
    Attribute attribute{LowerAscii(tag.substr(nameStart, at - nameStart)), {}};
    while (at < tag.size() && IsSpace(tag[at])) ++at;
    if (at < tag.size() && tag[at] == '=') attribute.value = ReadAttributeValue(tag, ++at);
    attributes.push_back(std::move(attribute));
  }
}

std::string_view CharsetOfMetaTag(const std::vector<Attribute>& attributes) {
  bool declaresContentType = false;
  std::string_view content;
  for (const Attribute& attribute : attributes) {
    if (attribute.name == "charset") return Trim(attribute.value);
    if (attribute.name == "http-equiv") {
      declaresContentType = LowerAscii(Trim(attribute.value)) == "content-type";
    }
    if (attribute.name == "content") content = attribute.value;
  }
  return declaresContentType ? CharsetParameter(content) : std::string_view{};
}

std::vector<std::string_view> CharsetsOfMetaTags(std::string_view body) {
  const std::string_view head = body.substr(0, kMetaScanBytes);
  const std::string lowerHead = LowerAscii(head);
  std::vector<std::string_view> charsets;
  for (std::size_t at = lowerHead.find("<meta"); at != std::string::npos;
       at = lowerHead.find("<meta", at + 1)) {
    const std::size_t afterName = at + 5;
    if (afterName < head.size() && !IsSpace(head[afterName]) && head[afterName] != '/') continue;
    const std::string_view charset = CharsetOfMetaTag(ParseAttributes(head.substr(afterName)));
    if (!charset.empty()) charsets.push_back(charset);
  }
  return charsets;
}

std::string_view WithoutOwnByteOrderMark(std::string_view body, const CharsetConverter& converter) {
  const auto byteOrderMark = CharsetOfByteOrderMark(body);
  if (!byteOrderMark || *byteOrderMark != converter.name) return body;
  return body.substr(converter.name == "UTF-8" ? 3 : 2);
}

// The first of the page's charset declarations that decodes, else UTF-8. A declaration inside
// the page that reads as ASCII cannot mean UTF-16: like a browser, take it for UTF-8.
std::optional<PageDecoder> ChooseDecoder(std::string_view body, std::string_view contentType) {
  if (auto decoder = DecoderOfLabel(CharsetParameter(contentType))) return decoder;
  if (const auto byteOrderMark = CharsetOfByteOrderMark(body)) {
    if (auto decoder = DecoderOfLabel(*byteOrderMark)) return decoder;
  }
  for (std::string_view charset : CharsetsOfMetaTags(body)) {
    auto decoder = DecoderOfLabel(charset);
    if (!decoder) continue;
    if (decoder->kind == EncodingKind::kUtf16) break;
    return decoder;
  }
  return DecoderOfLabel("UTF-8");
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsLeadSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrailSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// ICU's converters of the labels pair their surrogates, but what ICU gives is not ours to
// promise: a unit of a broken pair becomes U+FFFD here.
void ReplaceLoneSurrogates(std::u16string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!IsSurrogate(text[at])) continue;
    if (IsLeadSurrogate(text[at]) && at + 1 < text.size() && IsTrailSurrogate(text[at + 1])) {
      ++at;
    } else {
      text[at] = u'\uFFFD';
    }
  }
}

std::u16string Decode(std::string_view body, const PageDecoder& decoder) {
  if (decoder.kind == EncodingKind::kReplacement) return body.empty() ? u"" : u"\uFFFD";
  const std::string_view bytes = WithoutOwnByteOrderMark(body, *decoder.converter);
  if (decoder.converter->eucJp) {
    if (auto text = DecodeCommonEucJp(bytes)) return std::move(*text);
  }
  std::u16string text = ConvertToUtf16(decoder.converter->converter.get(), bytes);
  ReplaceLoneSurrogates(text);
  return text;
}

}  // namespace

std::u16string DecodePage(std::string_view body, std::string_view contentType) {
  try {
    const std::optional<PageDecoder> decoder = ChooseDecoder(body, contentType);
    if (!decoder) throw PageDecodingError("decoding a page: ICU has no UTF-8 converter");
    return Decode(body, *decoder);
  } catch (const IcuConversionError& error) {
    throw PageDecodingError(std::string("decoding a page: ") + error.what());
  }
}

}  // namespace tovrik
