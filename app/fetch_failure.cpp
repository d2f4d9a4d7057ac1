/*
 * Turns a failed fetch into two texts, Japanese lines for the user and one text for the log.
 * DescribeFailure hands the variant to ReasonOf, which words a bad status or a decoding error
 * itself and passes a transfer error on to TransferReason. The address is added to the user's text
 * once, at the very end, while the log text goes out as those two made it.
 */
#include "app/fetch_failure.h"

#include <chrono>
#include <cstddef>

namespace tovrik {
namespace {

struct Reason {
  QString words;  // for the user; libcurl's words, where given, on a line of their own
  std::string logged;
};

// Whole seconds as such; the tests' shortened limits as decimals.
QString Seconds(std::chrono::milliseconds period) {
  // 30000 ms gives "30", 1500 ms gives "1.5".
  if (period.count() % 1000 == 0) return QString::number(period.count() / 1000);
  return QString::number(static_cast<double>(period.count()) / 1000.0);
}

QString Size(std::size_t bytes) {
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  // Only exact multiples are given in MB: 2097152 bytes read "2 MB", while 2097153 are written out
  // in bytes.
  if (bytes % kMegabyte == 0) return QStringLiteral("%1 MB").arg(bytes / kMegabyte);
  return QStringLiteral("%1 バイト").arg(bytes);
}

QString WithWords(const QString& reason, const std::string& words) {
  return reason + QLatin1Char('\n') + QString::fromStdString(words);
}

std::string Quoted(const std::string& url) { return "HTTP GET of \"" + url + "\""; }

// The numbers shown come from limits, not from the error, so the caller must pass the limits the
// fetch ran under.
Reason TransferReason(const std::string& url, const TransferError& error,
                      const FetchLimits& limits) {
  using Kind = TransferError::Kind;
  const std::string& words = error.reason();
  const std::string logged = error.what();
  switch (error.kind()) {
    case Kind::NoHttpClient:
      return {WithWords(QStringLiteral("XMLHTTP オブジェクトを作成できませんでした。"), words),
              Quoted(url) + " not made: " + words};
    case Kind::BadAddress:
      return {WithWords(QStringLiteral("このアドレスは使えません。"), words), logged};
    case Kind::Unreachable:
      return {WithWords(QStringLiteral("掲示板に接続できませんでした。"), words), logged};
    case Kind::Silent:
      return {QStringLiteral("掲示板から %1 秒間、応答がありませんでした。")
                  .arg(Seconds(limits.stallTimeout)),
              logged};
    case Kind::TooLarge:
      return {QStringLiteral("ページが %1 を超えています。").arg(Size(limits.maxBodyBytes)),
              logged};
    case Kind::TooManyRedirects:
      return {QStringLiteral("リダイレクトが %1 回を超えました。").arg(limits.maxRedirects),
              logged};
    case Kind::TooSlow:
      return {QStringLiteral("ページの受信が %1 秒以内に終わりませんでした。")
                  .arg(Seconds(limits.totalTimeout)),
              logged};
    case Kind::Certificate:
      return {WithWords(QStringLiteral("掲示板の証明書を確認できませんでした。"), words), logged};
    // Leaves the switch for the general wording below; with no default, a compiler can warn of a
    // kind left out.
    case Kind::Broken:
      break;
  }
  return {WithWords(QStringLiteral("ページの受信が途中で失敗しました。"), words), logged};
}

Reason ReasonOf(const std::string& url, const NoPageReason& why, const FetchLimits& limits) {
  if (const auto* error = std::get_if<TransferError>(&why)) {
    return TransferReason(url, *error, limits);
  }
  if (const auto* answer = std::get_if<BadStatus>(&why)) {
    return {QStringLiteral("掲示板が HTTP ステータス %1 を返しました。").arg(answer->status),
            Quoted(url) + ": status " + std::to_string(answer->status)};
  }
  // Both other alternatives are ruled out by now; a fourth one added to the variant would make
  // std::get throw here.
  const std::string words = std::get<PageDecodingError>(why).what();
  return {WithWords(QStringLiteral("ページの文字を変換できませんでした。"), words),
          Quoted(url) + ": the page could not be decoded: " + words};
}

}  // namespace

FetchFailure DescribeFailure(const std::string& url, const NoPageReason& why,
                             const FetchLimits& limits) {
  // Not const, so that the log text can be moved out below.
  Reason reason = ReasonOf(url, why, limits);
  return {reason.words + QStringLiteral("\nアドレス: ") + QString::fromStdString(url),
          std::move(reason.logged)};
}

}  // namespace tovrik
