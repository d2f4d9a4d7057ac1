/*
 * Each call builds a new Board by passing the embedded files to BoardFromTopicFiles.
 */
#include "board/sample_board.h"

#include "board/embedded_topic_files.h"
#include "board/board_topic_file.h"

namespace tovrik {

Board SampleBoard() { return BoardFromTopicFiles(EmbeddedTopicFiles()); }

}  // namespace tovrik
