#include "scrape/title_cleaning.h"

#include "scrape/char_refs.h"

namespace tovrik {

void bunkaiX(std::u16string_view szSRC, std::u16string& CleanTitle) {
  CleanTitle = DecodeCharRefs(szSRC);
}

}  // namespace tovrik
