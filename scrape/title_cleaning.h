#pragma once
// Cleaning the subject of a message row.

#include <string>
#include <string_view>

namespace tovrik {

// Replaces CleanTitle whole with szSRC, its character references decoded.
void bunkaiX(std::u16string_view szSRC, std::u16string& CleanTitle);

}  // namespace tovrik
