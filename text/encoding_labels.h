#pragma once
// The charset labels a browser accepts (the Encoding Standard's), each mapped to the ICU
// converter that decodes its encoding as a browser does.

#include <optional>
#include <string_view>

namespace tovrik {

enum class EncodingKind {
  kAsciiCompatible,  // every other encoding a label names
  kUtf16,            // UTF-16LE or UTF-16BE: a declaration read as ASCII cannot mean it
  kReplacement,      // decodes any page as one U+FFFD: labels of encodings browsers refuse
};

struct Encoding {
  const char* icuName;  // empty for the replacement encoding
  EncodingKind kind;
};

// The encoding of label, compared as the standard compares (ASCII whitespace around it
// dropped, ASCII case ignored); nullopt for any other label, ICU's own aliases included.
std::optional<Encoding> EncodingOfLabel(std::string_view label);

}  // namespace tovrik
