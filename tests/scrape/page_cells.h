#pragma once
// Crafted pages for the walks: every text in its own table cell gives exactly one fragment.

#include <string>
#include <string_view>
#include <vector>

namespace tovrik {

inline std::u16string CellPage(const std::vector<std::u16string>& texts) {
  std::u16string page = u"<html><body><table><tr>";
  for (const std::u16string& text : texts) page.append(u"<td>").append(text).append(u"</td>");
  return page.append(u"</tr></table></body></html>");
}

}  // namespace tovrik
