#pragma once
// The topic files of board/data as they stood at build time; written by embed_topic_files.cmake.

#include <ctime>
#include <vector>

#include "board/pages/topic_file.h"

namespace tovrik {

std::vector<TopicFileText> EmbeddedTopicFiles();
// The newest of their modification times then.
std::time_t EmbeddedTopicFilesModified();

}  // namespace tovrik
