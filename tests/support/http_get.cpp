/*
 * Runs one transfer on a private loop until its callback stores an outcome, then returns the
 * response or throws the stored error.
 */
#include "tests/support/http_get.h"

#include <optional>

#include "tests/support/polled_loop.h"

namespace tovrik::test {

HttpResponse HttpGet(const std::string& url, const FetchLimits& limits) {
  PolledLoop loop;
  std::optional<TransferOutcome> outcome;
  // Declared after the loop and the outcome it uses, so it is destroyed before them.
  HttpTransfer transfer(loop.session(), url, limits,
                        [&outcome](TransferOutcome ended) { outcome = std::move(ended); });
  if (!loop.RunUntil([&outcome] { return outcome.has_value(); }, std::chrono::hours(1))) {
    throw TransferError(TransferError::Kind::Broken, url, "no end within an hour");
  }
  if (auto* failure = std::get_if<TransferError>(&*outcome)) throw *failure;
  return std::get<HttpResponse>(std::move(*outcome));
}

}  // namespace tovrik::test
