/*
 * Turns the topic files embedded at build time into a board, anew on each call.
 */
#include "board/pages/sample_board.h"

#include "board/pages/embedded_topic_files.h"
#include "board/pages/topic_file.h"

namespace tovrik {

Board SampleBoard() { return BoardFromTopicFiles(EmbeddedTopicFiles()); }

std::time_t SampleBoardModified() { return EmbeddedTopicFilesModified(); }

}  // namespace tovrik
