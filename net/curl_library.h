#pragma once
// libcurl, loaded at run time instead of at start: its dependencies (TLS, LDAP, Kerberos,
// SSH ...) cost the viewer's start about a third of its time, so the first transfer loads it,
// and the window starts none before its first paint.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tovrik {

// The libcurl functions the fetcher calls, with the signatures of the header it was built with.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_version_info) version_info;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_header) easy_header;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_setopt) multi_setopt;
  decltype(&curl_multi_socket_action) multi_socket_action;
  // Deprecated for its cost, which the session pays only where libcurl needs it (http_session).
  CURLMcode (*multi_socket_all)(CURLM* multi, int* running);
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_strerror) multi_strerror;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_strerror) url_strerror;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_cleanup) share_cleanup;
  decltype(&curl_share_setopt) share_setopt;
};

// Loads libcurl once and initialises it; throws TransferError (NoHttpClient), saying why, when it
// cannot be loaded, lacks a function or fails to initialise (the next call tries again).
const CurlLibrary& Curl();

struct MultiDeleter {
  void operator()(CURLM* multi) const;
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
struct EasyDeleter {
  void operator()(CURL* easy) const;
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
struct HeaderListDeleter {
  void operator()(curl_slist* list) const;
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;
struct UrlDeleter {
  void operator()(CURLU* url) const;
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The file that Curl() loads, libcurl.so.4 unless a test names one that is not there, to meet
// a system without libcurl; once libcurl is loaded, it stays.
void LoadCurlFrom(std::string soname);

}  // namespace tovrik
