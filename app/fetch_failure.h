#pragma once
// Why a page did not arrive, for the failure box under 「情報を取得できませんでした。」 and for
// the log: each way a fetch fails in a few Japanese words, with libcurl's where they say more.

#include <QString>
#include <string>
#include <variant>

#include "net/http_transfer.h"
#include "text/page_decoding.h"

namespace tovrik {

// An answer whose status is outside 200..299.
struct BadStatus {
  long status = 0;
};

// Why a chosen page shows nothing: its transfer failed, the board answered with another status,
// or the page's bytes could not be decoded.
using NoPageReason = std::variant<TransferError, BadStatus, PageDecodingError>;

struct FetchFailure {
  QString detail;      // the box's informative text: the reason, then the address asked for
  std::string logged;  // for the log: the address and the reason in libcurl's words
};

// What the box and the log say of the page asked for at `url`; the limits name the limit that
// was passed.
FetchFailure DescribeFailure(const std::string& url, const NoPageReason& why,
                             const FetchLimits& limits);

}  // namespace tovrik
