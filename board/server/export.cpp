#include "board/server/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "board/pages/page_layout.h"
#include "board/server/nginx_config.h"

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

[[noreturn]] void FailWriting(const std::filesystem::path& path, int error) {
  throw ExportError("cannot write " + path.string() + ": " + std::strerror(error));
}

// A folder of the export that someone else (another user, or a member of its group) could
// change after it is written: nginx, often root, would read their files, or their nginx.conf.
void RefuseForeignFolder(const std::filesystem::path& folder) {
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) return;
  if (S_ISLNK(status.st_mode)) {
    throw ExportError("will not write through " + folder.string() + ": it is a symbolic link");
  }
  if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw ExportError("will not write into " + folder.string() +
                      ": another user can change what is in it");
  }
}

void CreateFolder(const std::filesystem::path& folder) {
  RefuseForeignFolder(folder);
  std::error_code error;
  // The mode is the default one, 0777 less the user's umask, as for the files, but never
  // writable by the group: a umask of 002 would make a folder the next export refuses.
  if (std::filesystem::create_directories(folder, error)) {
    std::filesystem::permissions(folder, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove, error);
  }
  if (error) throw ExportError("cannot write to " + folder.string() + ": " + error.message());
}

void WriteAll(int descriptor, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailWriting(path, errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Written under a new name and renamed into place: a reader never sees half a file, and a link
// planted at the path is refused rather than followed.
void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    throw ExportError("will not write through " + path.string() + ": it is a symbolic link");
  }
  const std::filesystem::path temporary =
      path.string() + ".tmp" + std::to_string(static_cast<long>(getpid()));
  const int descriptor =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) FailWriting(temporary, errno);
  try {
    WriteAll(descriptor, bytes, temporary);
  } catch (const ExportError&) {
    close(descriptor);
    unlink(temporary.c_str());
    throw;
  }
  const bool closed = close(descriptor) == 0;
  if (!closed || rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    FailWriting(path, error);
  }
}

void WritePage(const std::filesystem::path& pages, const std::string& name, const StoredPage& page,
               std::set<std::string>& written) {
  for (const ContentCoding coding : kContentCodings) {
    const std::string file = name + std::string(FileSuffix(coding));
    WriteFile(pages / file, page.In(coding));
    written.insert(file);
  }
}

// Pages of an earlier export that this one has no more (a topic or messages removed) would
// still be served.
void RemoveStalePages(const std::filesystem::path& pages, const std::set<std::string>& written) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(pages, error)) {
    const std::string name = entry.path().filename().string();
    const bool page =
        name.ends_with(".html") || name.ends_with(".html.gz") || name.ends_with(".html.br");
    if (page && !written.contains(name)) std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace

std::size_t ExportBoard(const StoredBoard& board, const std::filesystem::path& folder, int port) {
  const std::filesystem::path pages =
      std::filesystem::absolute(folder).lexically_normal() / "pages";
  std::string conf;
  try {
    conf = NginxServerBlock(pages, port, board.contentType,
                            std::filesystem::exists(kNginxBrotliModule));
  } catch (const NginxPathError& error) {
    throw ExportError(error.what());
  }
  CreateFolder(folder);
  CreateFolder(pages);
  std::set<std::string> written;
  for (const auto& [id, topic] : board.topics) {
    for (std::size_t k = 0; k < topic.lists.size(); ++k) {
      const std::size_t first = 1 + k * kMessagesPerListPage;
      WritePage(pages, ExportedPageName(id, "list" + std::to_string(first)), topic.lists[k],
                written);
    }
    for (std::size_t i = 0; i < topic.messages.size(); ++i) {
      WritePage(pages, ExportedPageName(id, std::to_string(i + 1)), topic.messages[i], written);
    }
  }
  WriteFile(folder / "nginx.conf", conf);
  RemoveStalePages(pages, written);
  return written.size() / kContentCodings.size();
}

void MakeOwnFolder(const std::filesystem::path& folder) { CreateFolder(folder); }

void WriteOwnFile(const std::filesystem::path& path, std::string_view bytes) {
  WriteFile(path, bytes);
}

}  // namespace tovrik
