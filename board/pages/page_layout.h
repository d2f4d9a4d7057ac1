#pragma once
// The board's two pages: the message list of a topic and one message. This is the one place
// that knows their layout, counted in the runs between a ">" and the next "<":
//   list page: a header run holding "日時"; per row the number, the date and time, five runs
//     that are no numbers, the subject; after the last row "前の40件", a link to the next older
//     list page where there is one;
//   message page: a run holding "投稿者&nbsp;", five runs without "/", one run per body line,
//     then a link holding "前のメッセージ".

#include <string>
#include <string_view>

#include "board/pages/data_model.h"
#include "board/pages/page_charset.h"

namespace tovrik {

// How many of a topic's messages a list page shows, newest first. The page from `first` (1, 41,
// 81, ...) starts first - 1 messages below the newest.
inline constexpr int32_t kMessagesPerListPage = 40;

// The body window of the viewer's walk: the sixth to the eightieth run after the poster's label.
inline constexpr std::size_t kMostBodyLines = 75;

// The list pages a topic has: at least one, the first, even with no message.
int32_t ListPageCount(const BoardTopic& topic);

// Throws BoardDataError naming the message and the field when a text of the topic would break
// the layout: an empty text, a "<" or ">", a poster or subject that reads as a number or a
// poster with "/", a marker word where it would be found too early, more body lines than the
// walk reads.
void CheckFitsLayout(const BoardTopic& topic);

// The pages of a topic that passes CheckFitsLayout, with the charset named in their head.
// first: 1 + 40·k for k below ListPageCount.
std::u16string MessageListPage(const BoardTopic& topic, PageCharset charset, int32_t first = 1);
std::u16string MessagePage(const BoardTopic& topic, const BoardMessage& message,
                           PageCharset charset);

}  // namespace tovrik
