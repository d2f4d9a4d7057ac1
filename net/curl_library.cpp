/*
 * Loads libcurl with dlopen on the first call of Curl() and hands out a table of its functions.
 * Load fills the table through Resolve and initialises the library before anyone sees it, so
 * callers get either a complete table or an exception. The handle deleters go through the same
 * table, and LoadCurlFrom changes the file name that the next load reads.
 */
#include "net/curl_library.h"

#include <dlfcn.h>

#include <string>
#include <utility>

#include "net/transfer_error.h"

namespace tovrik {
namespace {

// libcurl's ABI name since 2006.
std::string& CurlSoname() {
  static std::string soname = "libcurl.so.4";
  return soname;
}

// dlerror describes the latest failure and clears it, so this must run before any other dl call;
// it may also return null, which a std::string cannot be built from.
std::string LoaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "no reason given";
}

template <typename Function>
void Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) {
    throw TransferError(CurlSoname() + " has no " + name + ": " + LoaderError());
  }
}

// The library stays loaded for the life of the process; it holds no state between fetches.
CurlLibrary Load() {
  // RTLD_NOW binds every function symbol here, so an unresolved one fails the load instead of a
  // later call; RTLD_LOCAL keeps libcurl's symbols from serving libraries loaded afterwards.
  void* library = dlopen(CurlSoname().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw TransferError(CurlSoname() + " could not be loaded: " + LoaderError());
  }
  CurlLibrary curl{};
  Resolve(library, "curl_global_init", curl.global_init);
  Resolve(library, "curl_version_info", curl.version_info);
  Resolve(library, "curl_easy_init", curl.easy_init);
  Resolve(library, "curl_easy_cleanup", curl.easy_cleanup);
  Resolve(library, "curl_easy_setopt", curl.easy_setopt);
  Resolve(library, "curl_easy_getinfo", curl.easy_getinfo);
  Resolve(library, "curl_easy_strerror", curl.easy_strerror);
  Resolve(library, "curl_easy_header", curl.easy_header);
  Resolve(library, "curl_slist_append", curl.slist_append);
  Resolve(library, "curl_slist_free_all", curl.slist_free_all);
  Resolve(library, "curl_multi_init", curl.multi_init);
  Resolve(library, "curl_multi_cleanup", curl.multi_cleanup);
  Resolve(library, "curl_multi_add_handle", curl.multi_add_handle);
  Resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle);
  Resolve(library, "curl_multi_setopt", curl.multi_setopt);
  Resolve(library, "curl_multi_socket_action", curl.multi_socket_action);
  Resolve(library, "curl_multi_socket_all", curl.multi_socket_all);
  Resolve(library, "curl_multi_info_read", curl.multi_info_read);
  Resolve(library, "curl_multi_strerror", curl.multi_strerror);
  Resolve(library, "curl_url", curl.url);
  Resolve(library, "curl_url_cleanup", curl.url_cleanup);
  Resolve(library, "curl_url_set", curl.url_set);
  Resolve(library, "curl_url_strerror", curl.url_strerror);
  Resolve(library, "curl_share_init", curl.share_init);
  Resolve(library, "curl_share_cleanup", curl.share_cleanup);
  Resolve(library, "curl_share_setopt", curl.share_setopt);
  // Comes after the lookups because it needs global_init itself and easy_strerror for its message.
  const CURLcode result = curl.global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw TransferError(std::string("libcurl could not be initialised: ") +
                        curl.easy_strerror(result));
  }
  return curl;
}

}  // namespace

// unique_ptr calls these for non-null handles only.
void MultiDeleter::operator()(CURLM* multi) const { Curl().multi_cleanup(multi); }
void EasyDeleter::operator()(CURL* easy) const { Curl().easy_cleanup(easy); }
void HeaderListDeleter::operator()(curl_slist* list) const { Curl().slist_free_all(list); }
void UrlDeleter::operator()(CURLU* url) const { Curl().url_cleanup(url); }

// Takes effect only before the first successful Curl(), and nothing guards the string against a
// load running on another thread.
void LoadCurlFrom(std::string soname) { CurlSoname() = std::move(soname); }

const CurlLibrary& Curl() {
  // Threads arriving during the first load wait for it. If Load throws, the static stays
  // uninitialised and the next call runs Load again.
  static const CurlLibrary curl = Load();
  return curl;
}

}  // namespace tovrik
