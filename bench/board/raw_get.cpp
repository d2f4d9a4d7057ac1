/*
 * Makes a fresh libcurl handle for each GET, gathers the body through a callback and reads the
 * rest from the handle once the transfer ends. No decoding is asked of libcurl, so a compressed
 * body stays compressed.
 */
#include "bench/board/raw_get.h"

#include <curl/curl.h>

#include <stdexcept>

namespace tovrik::bench {
namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* text) {
  // The body may come in several pieces, without a closing null; returning another count than was
  // given would make libcurl abort the transfer.
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

std::string Header(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  // -1 picks the last request's headers; a header that was not sent gives an empty string.
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return header->value;
}

}  // namespace

RawAnswer RawGet(const std::string& url, const std::vector<std::string>& fields) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("RawGet: curl_easy_init failed");
  curl_slist* headers = nullptr;
  for (const std::string& field : fields) headers = curl_slist_append(headers, field.c_str());
  RawAnswer answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &answer.headBytes);
  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // The text belongs to the handle, so it is copied before the cleanup.
  if (type != nullptr) answer.contentType = type;
  answer.contentEncoding = Header(curl, "Content-Encoding");
  answer.etag = Header(curl, "ETag");
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Checked only after both frees, so that throwing leaks nothing.
  if (result != CURLE_OK) {
    throw std::runtime_error("RawGet " + url + ": " + curl_easy_strerror(result));
  }
  return answer;
}

}  // namespace tovrik::bench
