#include "scrape/title_cleaning.h"

#include <functional>

#include "scrape/char_refs.h"

namespace tovrik {
namespace {

bool Views(std::u16string_view text, const std::u16string& storage) {
  const std::less_equal<> notAfter;
  return notAfter(storage.data(), text.data()) &&
         notAfter(text.data(), storage.data() + storage.size());
}

}  // namespace

void bunkaiX(std::u16string_view szSRC, std::u16string& CleanTitle) {
  // Decoded in place, so that a walk reuses one title's storage for all its rows.
  if (Views(szSRC, CleanTitle)) {
    CleanTitle = DecodeCharRefs(szSRC);
    return;
  }
  CleanTitle.clear();
  AppendDecodedCharRefs(szSRC, CleanTitle);
}

}  // namespace tovrik
