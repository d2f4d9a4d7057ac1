#pragma once
// Why a page did not arrive, for the failure box under 「情報を取得できませんでした。」 and for
// the log: each way a fetch fails in a few Japanese words, with libcurl's where they say more.

#include <QString>
#include <exception>
#include <string>

#include "net/http_transfer.h"

namespace tovrik {

struct FetchFailure {
  QString reason;      // for the user; libcurl's words, where given, on a line of their own
  std::string logged;  // for the log: the address and the reason in libcurl's words
};

FetchFailure StatusFailure(const std::string& url, long status);
FetchFailure NoHttpClientFailure(const std::string& url, const HttpClientUnavailable& error);
// The limits name the limit that was passed.
FetchFailure TransferFailure(const TransferError& error, const FetchLimits& limits);
FetchFailure UndecodablePageFailure(const std::string& url, const std::exception& error);

// The box's informative text: the reason, then the address asked for.
QString FailureDetail(const FetchFailure& failure, const std::string& url);

}  // namespace tovrik
