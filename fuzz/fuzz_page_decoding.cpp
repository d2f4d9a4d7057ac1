// Page decoding of any bytes under any Content-Type: the input's first line is the header value,
// the rest the body. Decoding must not throw, must give well-formed UTF-16 whatever the label,
// and must not depend on what was decoded before nor on the ASCII case of the header. As EUC-JP,
// any body decodes exactly as ICU alone decodes it, fast path or not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/euc_jp_decoding.h"
#include "text/icu_conversion.h"
#include "text/page_decoding.h"

namespace {

// ICU's EUC-JP alone, U+FFFD for what it cannot decode, as pages get it.
std::u16string IcuEucJp(std::string_view bytes) {
  static const tovrik::IcuConverter converter =
      tovrik::OpenIcuConverter("EUC-JP", tovrik::UndecodableBytes::kReplace);
  tovrik::fuzz::Require(converter != nullptr, "ICU opens EUC-JP");
  return tovrik::ConvertToUtf16(converter.get(), bytes);
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrik::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string_view contentType = input.substr(0, lineEnd);
  const std::string_view body =
      lineEnd == std::string_view::npos ? std::string_view{} : input.substr(lineEnd + 1);

  const std::u16string text = tovrik::DecodePage(body, contentType);
  Require(IsWellFormedUtf16(text), "the text is well-formed UTF-16");
  Require(tovrik::DecodePage(body, UpperAscii(contentType)) == text,
          "a label is read without regard to ASCII case");
  // The converters are cached: a body cut off inside a sequence must leave no state behind.
  tovrik::DecodePage(body.substr(0, body.size() / 2 + 1), contentType);
  Require(tovrik::DecodePage(body, contentType) == text, "the same bytes decode the same");
  Require(!body.empty() || text.empty(), "an empty body is an empty text");

  const std::u16string icu = IcuEucJp(body);
  const auto fast = tovrik::DecodeCommonEucJp(body);
  Require(!fast || *fast == icu, "the EUC-JP fast path gives what ICU gives");
  Require(tovrik::DecodePage(body, "text/html; charset=EUC-JP") == icu,
          "an EUC-JP page decodes as ICU decodes it");
  return 0;
}
