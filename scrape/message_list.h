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
// The same, and whether the walk ended at a "前の40件" that links to older rows; on a page
// whose walk ends anywhere else there are none to ask for.
TextLines WalkMessageList(std::u16string_view pageText, std::u16string& CleanTitle,
                          bool& linksOlderRows);

}  // namespace tovrik
