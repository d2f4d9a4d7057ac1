#pragma once
// nginx's side of a board that many read: a server block that answers the board's two requests
// from the exported files, as tovrik-board answers them, or one that serves the live board
// through nginx's cache.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrik {

// Debian's libnginx-mod-http-brotli-static; nginx without it knows no brotli_static.
inline constexpr const char* kNginxBrotliModule =
    "/usr/lib/nginx/modules/ngx_http_brotli_static_module.so";

// The name under the pages folder of a topic's list page ("list" and its first message) or of
// one of its messages (the number without leading zeros): "usdjpy.list41.html",
// "usdjpy.12.html". A topic id holds no "/", so the name stays in the folder; ".." and "." as
// ids stay plain names too, and as no page's name holds a ".", no two topics' names meet.
std::string ExportedPageName(std::string_view topicId, std::string_view page);

// The folder cannot be written into an nginx configuration; what() says why.
class NginxPathError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A server block on 127.0.0.1:port serving pagesFolder (absolute) with contentType. The
// compressed files are sent by gzip_static, and by brotli_static when brotliStatic (the
// directive is unknown to an nginx without the module).
std::string NginxServerBlock(const std::filesystem::path& pagesFolder, int port,
                             std::string_view contentType, bool brotliStatic);

// The board that nginx's cache stands in front of: http://host:port.
struct ProxiedBoard {
  std::string host = "127.0.0.1";
  int port = 8062;
};

// A cache of the pages under cacheFolder (absolute; nginx makes it) and a server block on
// 127.0.0.1:port that serves `board` through it: one request per page at a time reaches the
// board, a page cached is answered at once while it is asked for again, and stale while the
// board does not answer.
std::string NginxProxyBlock(const std::filesystem::path& cacheFolder, int port,
                            const ProxiedBoard& board);

}  // namespace tovrik
