#pragma once
// The walk of a message page: the lines of its body.

#include <string_view>

#include "scrape/text_lines.h"

namespace tovrik {

// The body lines of the page, from the sixth to the eightieth fragment after the
// "投稿者&nbsp" anchor; each line with its character references decoded.
TextLines WalkMessageBody(std::u16string_view pageText);

}  // namespace tovrik
