# Writes OUTPUT, a C++ source that defines EmbeddedTopicFiles() with the bytes of each file of
# the ;-list FILES, so the installed server needs no data folder, and EmbeddedTopicFilesModified()
# with the newest of their modification times.
set(entries "")
set(arrays "")
set(index 0)
set(newest 0)
foreach(file IN LISTS FILES)
  file(TIMESTAMP "${file}" modified "%s" UTC)
  if(modified GREATER newest)
    set(newest ${modified})
  endif()
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  get_filename_component(name "${file}" NAME)
  string(APPEND arrays "const char kFile${index}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "      {\"${name}\", std::string(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Written by board/pages/embed_topic_files.cmake; do not edit.\n"
  "#include \"board/pages/embedded_topic_files.h\"\n\n"
  "namespace tovrik {\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
  "std::vector<TopicFileText> EmbeddedTopicFiles() {\n  return {\n${entries}  };\n}\n\n"
  "std::time_t EmbeddedTopicFilesModified() { return ${newest}; }\n\n"
  "}  // namespace tovrik\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
