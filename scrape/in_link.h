#pragma once
// Whether a run of a page's text is the text of a link: the walks cut pages into runs and read
// no HTML, but the list page tells older rows apart from none only by the tag around its
// "前の40件".

#include <string_view>

namespace tovrik {

// True when the nearest start or end of an "a" element before `fragment` (a view into
// `pageText`) starts one with an href attribute. Tag and attribute names in any case.
bool StandsInLink(std::u16string_view pageText, std::u16string_view fragment);

}  // namespace tovrik
