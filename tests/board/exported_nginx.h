#pragma once
// nginx's http block for the board's export: the configuration that --export writes for
// `port`, into `folder`/export, included after Debian's own settings and `settings`.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/board_process.h"

namespace tovrik::test {

inline std::string ExportedHttpBlock(const std::filesystem::path& folder, int port,
                                     std::string_view settings = {}) {
  const std::filesystem::path exported = folder / "export";
  const Ending run = RunToEnd({"--export", exported.string(), "--port", std::to_string(port)});
  if (run.status != 0) throw std::runtime_error("the export failed: " + run.output);
  return "  include /etc/nginx/mime.types;\n"
         "  default_type application/octet-stream;\n" +
         std::string(settings) + "  include " + (exported / "nginx.conf").string() + ";\n";
}

}  // namespace tovrik::test
