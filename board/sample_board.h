#pragma once
// The sample board, built into the program from the topic files of board/data.

#include "board/board_data.h"

namespace tovrik {

Board SampleBoard();

}  // namespace tovrik
