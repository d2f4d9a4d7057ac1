#include "text/euc_jp_decoding.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "text/icu_conversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrik {
namespace {

constexpr unsigned kFirstCodeByte = 0xA1;
constexpr unsigned kLastCodeByte = 0xFE;
constexpr std::size_t kCodeBytes = kLastCodeByte - kFirstCodeByte + 1;
constexpr char16_t kUnmapped = 0;  // a pair that ICU gave U+0000 would merely be left to ICU

// What ICU gives for each pair, by (lead - 0xA1) * 94 + (trail - 0xA1), and whether it gives
// every ASCII byte as is; else the fast path takes nothing.
struct Decodings {
  bool asciiAsIs = false;
  std::array<char16_t, kCodeBytes * kCodeBytes> pairs{};
};

void ThrowOnIcuFailure(UErrorCode error, const char* what) {
  if (U_FAILURE(error)) {
    throw IcuConversionError(std::string("EUC-JP decoding: ") + what + ": " + u_errorName(error));
  }
}

// Unmapped and invalid bytes are skipped rather than substituted, so that they give no unit.
IcuConverter OpenSkippingEucJp() {
  IcuConverter converter = OpenIcuConverter("EUC-JP", UndecodableBytes::kSkip);
  if (!converter) throw IcuConversionError("EUC-JP decoding: ICU has no EUC-JP converter");
  return converter;
}

// The units of bytes, each with the offset of the byte it came from.
std::pair<std::u16string, std::vector<int32_t>> ConvertWithOffsets(UConverter* converter,
                                                                   std::string_view bytes) {
  std::u16string units(2 * bytes.size(), u'\0');
  std::vector<int32_t> offsets(units.size());
  UChar* target = units.data();
  const char* source = bytes.data();
  UErrorCode error = U_ZERO_ERROR;
  ucnv_resetToUnicode(converter);
  ucnv_toUnicode(converter, &target, units.data() + units.size(), &source,
                 bytes.data() + bytes.size(), offsets.data(), true, &error);
  ThrowOnIcuFailure(error, "converting the table's bytes");
  units.resize(target - units.data());
  offsets.resize(units.size());
  return {std::move(units), std::move(offsets)};
}

bool GivesAsciiAsIs(UConverter* converter) {
  std::string ascii;
  std::u16string expected;
  for (char16_t byte = 0; byte < 0x80; ++byte) {
    ascii += static_cast<char>(byte);
    expected += byte;
  }
  return ConvertToUtf16(converter, ascii) == expected;
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// One ICU pass over all pairs in a row, the offsets telling which pair each unit came from; a
// pair that gives anything but one character of its own stays unmapped and is left to ICU.
Decodings BuildDecodings() {
  std::string allPairs;
  for (unsigned lead = kFirstCodeByte; lead <= kLastCodeByte; ++lead) {
    for (unsigned trail = kFirstCodeByte; trail <= kLastCodeByte; ++trail) {
      allPairs += static_cast<char>(lead);
      allPairs += static_cast<char>(trail);
    }
  }
  const IcuConverter converter = OpenSkippingEucJp();
  const auto [units, offsets] = ConvertWithOffsets(converter.get(), allPairs);
  Decodings decodings;
  std::vector<int> unitsOfPair(decodings.pairs.size(), 0);
  for (std::size_t at = 0; at < units.size(); ++at) {
    if (offsets[at] < 0) throw IcuConversionError("EUC-JP decoding: ICU gave a unit of no byte");
    const std::size_t pair = offsets[at] / 2;
    unitsOfPair[pair] += offsets[at] % 2 == 0 ? 1 : 2;
    decodings.pairs[pair] = units[at];
  }
  for (std::size_t pair = 0; pair < decodings.pairs.size(); ++pair) {
    if (unitsOfPair[pair] != 1 || IsSurrogate(decodings.pairs[pair])) {
      decodings.pairs[pair] = kUnmapped;
    }
  }
  decodings.asciiAsIs = GivesAsciiAsIs(converter.get());
  return decodings;
}

const Decodings& EucJpDecodings() {
  static const Decodings decodings = BuildDecodings();
  return decodings;
}

bool IsCodeByte(unsigned byte) { return byte >= kFirstCodeByte && byte <= kLastCodeByte; }

// Widens the run of ASCII bytes at in, a block at a time: pages are mostly markup. Each block is
// widened whole and the units past the run are overwritten next; out never runs ahead of in, so
// they fit in the text.
void CopyAscii(const unsigned char*& in, const unsigned char* end, char16_t*& out) {
  constexpr std::size_t kBlock = 16;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (static_cast<std::size_t>(end - in) >= kBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    // A bit for each byte with its high bit set.
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high != 0) {
      const int ascii = std::countr_zero(high);
      in += ascii;
      out += ascii;
      return;
    }
    in += kBlock;
    out += kBlock;
  }
#else
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  while (static_cast<std::size_t>(end - in) >= kBlock) {
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), in, kBlock);
    if (((words[0] | words[1]) & kHighBits) != 0) break;
    for (std::size_t at = 0; at < kBlock; ++at) out[at] = in[at];
    in += kBlock;
    out += kBlock;
  }
#endif
  while (in != end && *in < 0x80) *out++ = *in++;
}

}  // namespace

const char* EucJpConverterName() {
  static const std::string name = [] {
    const IcuConverter converter = OpenIcuConverter("EUC-JP", UndecodableBytes::kSkip);
    if (!converter) return std::string();
    UErrorCode error = U_ZERO_ERROR;
    const char* converterName = ucnv_getName(converter.get(), &error);
    ThrowOnIcuFailure(error, "naming the converter");
    return std::string(converterName);
  }();
  return name.c_str();
}

std::optional<std::u16string> DecodeCommonEucJp(std::string_view bytes) {
  const Decodings& decodings = EucJpDecodings();
  if (!decodings.asciiAsIs) return std::nullopt;
  std::u16string text(bytes.size(), u'\0');
  char16_t* out = text.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = in + bytes.size();
  while (true) {
    CopyAscii(in, end, out);
    if (in == end) break;
    do {
      if (end - in < 2 || !IsCodeByte(in[0]) || !IsCodeByte(in[1])) return std::nullopt;
      const char16_t unit =
          decodings.pairs[(in[0] - kFirstCodeByte) * kCodeBytes + (in[1] - kFirstCodeByte)];
      if (unit == kUnmapped) return std::nullopt;
      *out++ = unit;
      in += 2;
    } while (in != end && *in >= 0x80);
  }
  text.resize(out - text.data());
  return text;
}

}  // namespace tovrik
