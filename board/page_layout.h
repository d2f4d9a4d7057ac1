#pragma once
// The board's two pages: the message list of a topic and one message. This is the one place
// that knows their layout, counted in the runs between a ">" and the next "<":
//   list page: a header run holding "日時"; per row the number, the date and time, five runs
//     that are no numbers, the subject; after the last row a link holding "前の40件";
//   message page: a run holding "投稿者&nbsp;", five runs without "/", one run per body line,
//     then a link holding "前のメッセージ".

#include <string>
#include <string_view>

#include "board/board_data.h"
#include "board/page_charset.h"

namespace tovrik {

// How many of a topic's messages its list page shows, newest first.
inline constexpr int32_t kMessagesPerListPage = 40;

// Throws BoardDataError naming the message and the field when a text of the topic would break
// the layout: an empty text, a "<" or ">", a poster or subject that reads as a number or a
// poster with "/", a marker word where it would end a walk or be found too early.
void CheckFitsLayout(const BoardTopic& topic);

// The pages of a topic that passes CheckFitsLayout, with the charset named in their head.
std::u16string MessageListPage(const BoardTopic& topic, PageCharset charset);
std::u16string MessagePage(const BoardTopic& topic, const BoardMessage& message,
                           PageCharset charset);

}  // namespace tovrik
