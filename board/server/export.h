#pragma once
// The board as static files for nginx, for a board that many read: every page once under
// FOLDER/pages in each content coding (".gz" and ".br" beside it, the very bytes tovrik-board
// sends), and FOLDER/nginx.conf, a server block on 127.0.0.1:port that answers the board's two
// requests with them.

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "board/server/stored_pages.h"

namespace tovrik {

// A folder or file of the export cannot be written, or is a symbolic link, or is a folder
// another user can change; what() names it and says why.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes over an earlier export in the same folder, each file renamed into place, and removes
// the pages it no longer has. Returns the number of pages written.
std::size_t ExportBoard(const StoredBoard& board, const std::filesystem::path& folder, int port);

// How the export makes a folder and writes a file, for the other files nginx reads from the
// board: made when missing and refused as above; renamed into place, never through a link.
// Throw ExportError.
void MakeOwnFolder(const std::filesystem::path& folder);
void WriteOwnFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovrik
