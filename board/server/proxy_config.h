#pragma once
// The live board behind nginx's cache, for a board that many read and that changes: DIR/nginx.conf,
// a server block on 127.0.0.1:port that serves the board through a cache nginx keeps in
// DIR/cache.

#include <filesystem>

#include "board/server/nginx_config.h"

namespace tovrik {

// Writes over an earlier one, as the export writes its files; throws ExportError as it does.
// Returns the file written.
std::filesystem::path WriteProxyConfig(const std::filesystem::path& folder, int port,
                                       const ProxiedBoard& board);

}  // namespace tovrik
