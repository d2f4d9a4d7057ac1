#include "board/server/nginx_config.h"

#include <algorithm>

namespace tovrik {

namespace {

// What tovrik-board accepts in a query, as nginx maps: $args is the raw query, $arg_NAME a
// key's raw value. The keys of the board, none twice, each item with "=", the fixed values,
// and then one of the two forms; the topic id must be one an id can be, so that the file name
// it makes cannot leave the folder. A query that is neither form gets 400, like the board's; a
// form that names no page 404. `first` is 1 + 40·k without leading zeros: a number whose last
// digit is 1 and whose other digits make a multiple of 4. Unlike the board, nginx does not
// percent-decode the query: such a query is the viewer's only in its plain form, which is the one
// served here.
constexpr std::string_view kQueryMaps = R"conf(map $args $tovrik_keys {
    "~(?:^|&)(\.mm|action|board|tid|sid|mid|type|first)=(?:[^&]*&)+\1=" twice;
    "~^(?:\.mm|action|board|tid|sid|mid|type|first)=[^&]*(?:&(?:\.mm|action|board|tid|sid|mid|type|first)=[^&]*)*$" board;
    default other;
}
map $args $tovrik_mm {
    "~(?:^|&)\.mm=FNNS(?:&|$)" FNNS;
    default "";
}
map $args $tovrik_form {
    "~(?:^|&)(?:type|first)=" list;
    default message;
}
map $args $tovrik_tid {
    "~(?:^|&)tid=(?<tovrik_tid_value>[^&]*)" "=$tovrik_tid_value";
    default "";
}
map "$tovrik_keys&$tovrik_mm&$arg_action&$arg_board&$arg_sid&$tovrik_form&$arg_type&$arg_first&$arg_mid" $tovrik_page {
    "~^board&FNNS&m&1061457&1061457&list&date&(?<tovrik_first>(?:[48]|[2468][048]|[13579][26]|[1-9][0-9]*(?:[02468][048]|[13579][26]))?1)&1$" list$tovrik_first;
    "~^board&FNNS&m&1061457&1061457&message&&&0*(?<tovrik_number>[0-9]+)$" $tovrik_number;
    default "";
}
map "$tovrik_page$tovrik_tid" $tovrik_file {
    "~^(?<tovrik_name>(?:list)?[0-9]+)=(?<tovrik_topic>[A-Za-z0-9._~-]+)$" "/$tovrik_topic.$tovrik_name.html";
    "~^(?:list)?[0-9]+=" absent;
    default bad;
}
)conf";

// A folder's name goes into the configuration in double quotes, where nginx would still read
// "$" as a variable and "\" and "\"" as escapes.
std::string Quoted(const std::filesystem::path& folder) {
  const std::string name = folder.string();
  const bool plain = std::none_of(name.begin(), name.end(), [](unsigned char c) {
    return c == '"' || c == '\\' || c == '$' || c < 0x20 || c == 0x7f;
  });
  if (!plain) {
    throw NginxPathError("nginx cannot name the folder " + name +
                         ": it holds a quote, a backslash, a \"$\" or a control character");
  }
  return '"' + name + '"';
}

// The proxy's own names carry its port, so that two boards' blocks can stand in one nginx.
// The board is asked for one coding, and the cache keeps a page once per coding rather than
// once per Accept-Encoding a client sends: Brotli, else gzip, where the request names it with no
// q-value (which could refuse it), else none. A page comes from the cache as soon as it is
// there; once its lifetime is over one request asks the board again, with its validators, while
// the others get the copy; a board that does not answer leaves the copies served.
constexpr std::string_view kProxyBlock =
    R"conf(proxy_cache_path @CACHE@ levels=1:2 keys_zone=tovrik_board_@PORT@:16m max_size=1g inactive=1d use_temp_path=off;
upstream tovrik_board_@PORT@ {
    server @BOARD@;
    keepalive 64;
}
map $http_accept_encoding $tovrik_coding_@PORT@ {
    default identity;
    "~*(?:^|,)\s*br\s*(?:,|$)" br;
    "~*(?:^|,)\s*gzip\s*(?:,|$)" gzip;
}
@SERVER@    # The board's pages are sent as the board coded them, never coded again.
    gzip off;
    location / {
        proxy_pass http://tovrik_board_@PORT@;
        proxy_http_version 1.1;
        proxy_set_header Connection "";
        proxy_set_header Accept-Encoding $tovrik_coding_@PORT@;
        proxy_cache tovrik_board_@PORT@;
        proxy_cache_key $tovrik_coding_@PORT@$request_uri;
        proxy_ignore_headers Vary;
        proxy_cache_revalidate on;
        proxy_cache_lock on;
        proxy_cache_lock_age 5s;
        proxy_cache_lock_timeout 5s;
        proxy_cache_background_update on;
        proxy_cache_use_stale updating error timeout http_500 http_502 http_503 http_504;
        proxy_connect_timeout 2s;
        proxy_read_timeout 10s;
    }
}
)conf";

std::string ServerStart(int port) {
  return "server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
}

void ReplaceAll(std::string& text, std::string_view name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
}

}  // namespace

std::string ExportedPageName(std::string_view topicId, std::string_view page) {
  return std::string(topicId) + "." + std::string(page) + ".html";
}

std::string NginxServerBlock(const std::filesystem::path& pagesFolder, int port,
                             std::string_view contentType, bool brotliStatic) {
  std::string conf = "# tovrik-board's export: include this file in nginx's http block.\n" +
                     std::string(kQueryMaps) + ServerStart(port) + "    root " +
                     Quoted(pagesFolder) +
                     ";\n"
                     "    types { }\n"
                     "    default_type \"" +
                     std::string(contentType) +
                     "\";\n"
                     "    charset off;\n"
                     // As from the board, a page is always sent whole.
                     "    max_ranges 0;\n"
                     // Only the stored files are sent, never compressed again; a proxy's Via or an
                     // HTTP/1.0 request still gets them, as from the board.
                     "    gzip off;\n"
                     "    gzip_static on;\n"
                     "    gzip_proxied any;\n"
                     "    gzip_http_version 1.0;\n"
                     "    gzip_vary off;\n";
  conf += brotliStatic ? "    brotli_static on;\n"
                       : "    # No .br files are sent: this nginx had no brotli_static module "
                         "(libnginx-mod-http-brotli-static) when the board was exported.\n";
  conf +=
      "    location = /bbs {\n"
      "        if ($tovrik_file = bad) {\n"
      "            return 400;\n"
      "        }\n"
      "        if ($tovrik_file = absent) {\n"
      "            return 404;\n"
      "        }\n"
      "        add_header Vary Accept-Encoding;\n"
      "        try_files $tovrik_file =404;\n"
      "    }\n"
      "    location / {\n"
      "        return 404;\n"
      "    }\n"
      "}\n";
  return conf;
}

std::string NginxProxyBlock(const std::filesystem::path& cacheFolder, int port,
                            const ProxiedBoard& board) {
  std::string conf =
      "# tovrik-board behind nginx's cache: include this file in nginx's http block.\n" +
      std::string(kProxyBlock);
  ReplaceAll(conf, "@CACHE@", Quoted(cacheFolder));
  ReplaceAll(conf, "@BOARD@", board.host + ":" + std::to_string(board.port));
  ReplaceAll(conf, "@SERVER@", ServerStart(port));
  ReplaceAll(conf, "@PORT@", std::to_string(port));
  return conf;
}

}  // namespace tovrik
