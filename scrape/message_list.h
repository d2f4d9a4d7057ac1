#pragma once
// The walk of a topic's message list page: one row per message.

#include <string>
#include <string_view>

#include "scrape/text_lines.h"

namespace tovrik {

// The rows "number date  >subject<" of the page, in page order, found after the "日時"
// header and before "前の40件", within 450 fragments. CleanTitle is written by bunkaiX
// for each row and is left alone when there is none.
TextLines WalkMessageList(std::u16string_view pageText, std::u16string& CleanTitle);

}  // namespace tovrik
