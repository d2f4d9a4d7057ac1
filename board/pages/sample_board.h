#pragma once
// The sample board, built into the program from the topic files of board/data.

#include <ctime>

#include "board/pages/data_model.h"

namespace tovrik {

Board SampleBoard();
// When its topic files last changed, as the build found them: its pages' Last-Modified.
std::time_t SampleBoardModified();

}  // namespace tovrik
