#include "app/line_splitter.h"

namespace tovrik {

void bunkai(std::u16string_view szSRC, SelectionWords& SelWords) {
  constexpr int32_t kLastSlot = 5;
  int32_t slot = 1;
  size_t start = 0;
  // Words past the fifth have no slot, so the walk can stop there.
  for (auto space = szSRC.find(u' '); space != std::u16string_view::npos && slot <= kLastSlot;
       space = szSRC.find(u' ', start)) {
    SelWords.Slot(slot) = szSRC.substr(start, space - start);
    start = space + 1;
    ++slot;
  }
  if (slot <= kLastSlot && start < szSRC.size()) SelWords.Slot(slot) = szSRC.substr(start);
}

}  // namespace tovrik
