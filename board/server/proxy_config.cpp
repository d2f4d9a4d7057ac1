/*
 * Builds the whole configuration text before touching the disk, so that a folder name nginx cannot
 * hold raises ExportError with no folder made and no file written.
 */
#include "board/server/proxy_config.h"

#include "board/server/export.h"

namespace tovrik {

std::filesystem::path WriteProxyConfig(const std::filesystem::path& folder, int port,
                                       const ProxiedBoard& board) {
  const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
  std::string conf;
  try {
    conf = NginxProxyBlock(absolute / "cache", port, board);
  } catch (const NginxPathError& error) {
    throw ExportError(error.what());
  }
  MakeOwnFolder(folder);
  std::filesystem::path file = folder / "nginx.conf";
  WriteOwnFile(file, conf);
  return file;
}

}  // namespace tovrik
