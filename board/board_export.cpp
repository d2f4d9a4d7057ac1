/*
 * Writes each stored page in each coding under one folder, then the nginx configuration that
 * points at them. ExportBoard works out the configuration first, creates the folders, goes through
 * the topics, and writes nginx.conf at the end; a failure on the way is thrown as ExportError.
 */
#include "board/board_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "board/nginx_config.h"

namespace tovrik {

namespace {

std::string_view FileSuffix(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Identity:
      return "";
    case ContentCoding::Gzip:
      return ".gz";
    case ContentCoding::Brotli:
      return ".br";
  }
  throw std::invalid_argument("FileSuffix: no such coding");
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                             std::fclose);
  // fwrite may only fill the buffer, so the flush is what brings out a full disk while the error
  // can still be reported.
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
      std::fflush(file.get()) != 0) {
    throw ExportError("cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

void CreateFolder(const std::filesystem::path& folder) {
  // A folder that already exists is no error here, which lets an export be repeated.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw ExportError("cannot write to " + folder.string() + ": " + error.message());
}

void WritePage(const std::filesystem::path& pages, const std::string& name,
               const StoredPage& page) {
  for (const ContentCoding coding : kContentCodings) {
    WriteFile(pages / (name + std::string(FileSuffix(coding))), page.In(coding));
  }
}

}  // namespace

std::size_t ExportBoard(const StoredBoard& board, const std::filesystem::path& folder, int port) {
  // The configuration gets an absolute path without "." or "..", so it does not depend on the
  // folder nginx is started in.
  const std::filesystem::path pages =
      std::filesystem::absolute(folder).lexically_normal() / "pages";
  std::string conf;
  // Done before any folder is created: a path that is refused leaves the disk untouched.
  try {
    conf = NginxServerBlock(pages, port, board.contentType,
                            std::filesystem::exists(kNginxBrotliModule));
  } catch (const NginxPathError& error) {
    throw ExportError(error.what());
  }
  CreateFolder(folder);
  CreateFolder(pages);
  std::size_t written = 0;
  for (const auto& [id, topic] : board.topics) {
    WritePage(pages, ExportedPageName(id, "list"), topic.list);
    for (std::size_t i = 0; i < topic.messages.size(); ++i) {
      WritePage(pages, ExportedPageName(id, std::to_string(i + 1)), topic.messages[i]);
    }
    // Counts pages, not files: a topic with 3 messages adds 4, whatever the number of codings.
    written += 1 + topic.messages.size();
  }
  WriteFile(folder / "nginx.conf", conf);
  return written;
}

}  // namespace tovrik
