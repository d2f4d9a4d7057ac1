#pragma once
// The topic files of board/data as they stood at build time; written by embed_topic_files.cmake.

#include <vector>

#include "board/board_topic_file.h"

namespace tovrik {

std::vector<TopicFileText> EmbeddedTopicFiles();

}  // namespace tovrik
