/*
 * Answers "/bbs" with pages built on each request from topics held in memory, so a post shows in
 * the next answer. Answer sorts requests into messages and lists; AnswerList records a list
 * request, waits while its kind is held, then fails it, cuts the topic to the page asked for, or
 * lets AnswerValidated reply with 304. One mutex guards the topics, switches and records, and is
 * given up only during the hold. Row and Rows build the text expected for the same messages, so
 * they must change together with Message.
 */
#include "tests/support/growing_board.h"

#include <ctime>
#include <functional>

#include "board/pages/page_charset.h"
#include "board/pages/page_layout.h"

namespace tovrik::test {
namespace {

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The number also gives the time, in minutes after midnight: message 75 is stamped 1:15.
BoardMessage Message(int32_t number) {
  return {number, {2026, 12, 19, number / 60, number % 60}, u"ななし",
          0,      u"件名" + Widen(std::to_string(number)),  {u"本文の一行目です"}};
}

// A second later for every message posted: the time the newest page last changed.
std::string HttpDate(std::size_t messages) {
  const std::time_t at = 1'798'761'600 + static_cast<std::time_t>(messages);
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

}  // namespace

// arg replaces every %1 at once, so the number lands in both places; the widths pad the time to
// two digits. Row(75) reads "75 2026/12/19 01:15  >件名75<".
QString Row(int number) {
  return QStringLiteral("%1 2026/12/19 %2:%3  >件名%1<")
      .arg(number)
      .arg(number / 60, 2, 10, QLatin1Char('0'))
      .arg(number % 60, 2, 10, QLatin1Char('0'));
}

// Both ends are included; the list is empty when newest is below oldest.
QStringList Rows(int newest, int oldest) {
  QStringList rows;
  for (int number = newest; number >= oldest; --number) rows.append(Row(number));
  return rows;
}

GrowingBoard::GrowingBoard(const std::map<std::string, int32_t>& topics)
    : server_([this](httplib::Server& http) {
        http.Get("/bbs", [this](const httplib::Request& request, httplib::Response& response) {
          Answer(request, response);
        });
      }) {
  // The server already runs here, but the test cannot ask for its URL before the constructor
  // returns. Post takes the mutex itself, so this loop must not hold it.
  for (const auto& [id, messages] : topics) {
    BoardTopic& topic = topics_[id];
    topic.id = id;
    topic.name = u"話題";
    Post(id, messages);
  }
}

// A handler waits on one of the two flags, depending on its page, so both have to be cleared
// before the server stops.
GrowingBoard::~GrowingBoard() {
  ReleaseOlderPages();
  ReleaseNewestPages();
}

// Messages are kept oldest first and numbered from 1 without gaps: after 40 of them, posting 2
// adds 41 and 42. An unknown topic makes at() throw.
void GrowingBoard::Post(const std::string& id, int32_t messages) {
  std::lock_guard lock(mutex_);
  std::vector<BoardMessage>& posted = topics_.at(id).messages;
  for (int32_t i = 0; i < messages; ++i) {
    posted.push_back(Message(static_cast<int32_t>(posted.size()) + 1));
  }
}

void GrowingBoard::Validate(Validation validation) {
  std::lock_guard lock(mutex_);
  validation_ = validation;
}

void GrowingBoard::HoldOlderPages() {
  std::lock_guard lock(mutex_);
  holdingOlder_ = true;
}

void GrowingBoard::ReleaseOlderPages() {
  {
    // Changed under the mutex so that a handler between its test and its sleep cannot miss the
    // notify.
    std::lock_guard lock(mutex_);
    holdingOlder_ = false;
  }
  released_.notify_all();
}

void GrowingBoard::FailOlderPages(int times) {
  std::lock_guard lock(mutex_);
  olderFailures_ = times;
}

void GrowingBoard::HoldNewestPages() {
  std::lock_guard lock(mutex_);
  holdingNewest_ = true;
}

void GrowingBoard::ReleaseNewestPages() {
  {
    std::lock_guard lock(mutex_);
    holdingNewest_ = false;
  }
  released_.notify_all();
}

void GrowingBoard::FailNewestPages(int times) {
  std::lock_guard lock(mutex_);
  newestFailures_ = times;
}

std::vector<int32_t> GrowingBoard::firstsAsked(const std::string& id) {
  std::lock_guard lock(mutex_);
  std::vector<int32_t> firsts;
  for (const auto& [topic, first] : asked_) {
    if (topic == id) firsts.push_back(first);
  }
  return firsts;
}

std::vector<GrowingBoard::Asked> GrowingBoard::newestAsked() {
  std::lock_guard lock(mutex_);
  return newestAsked_;
}

int GrowingBoard::newestHeld() {
  std::lock_guard lock(mutex_);
  return newestHeld_;
}

int GrowingBoard::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void GrowingBoard::Answer(const httplib::Request& request, httplib::Response& response) {
  // A unique_lock, because AnswerList has to hand it to the condition variable.
  std::unique_lock lock(mutex_);
  ++requests_;
  const auto topic = topics_.find(request.get_param_value("tid"));
  if (topic == topics_.end()) {
    response.status = 404;
    return;
  }
  const auto number = std::stoi(request.get_param_value("mid"));
  // Message 1 and the list share mid=1; only the type parameter tells them apart.
  if (number == 1 && request.has_param("type")) {
    AnswerList(request, response, topic->second, lock);
    return;
  }
  // Numbers start at 1 and indexes at 0, so message 7 is read from index 6.
  if (number < 1 || number > static_cast<int>(topic->second.messages.size())) {
    response.status = 404;
    return;
  }
  const std::u16string page = MessagePage(
      topic->second, topic->second.messages[static_cast<size_t>(number - 1)], PageCharset::Utf8);
  response.set_content(EncodePage(page, PageCharset::Utf8), "text/html; charset=UTF-8");
}

void GrowingBoard::AnswerList(const httplib::Request& request, httplib::Response& response,
                              const BoardTopic& topic, std::unique_lock<std::mutex>& lock) {
  const int32_t first = std::stoi(request.get_param_value("first"));
  asked_.emplace_back(topic.id, first);
  const bool newest = first == 1;
  if (newest) {
    newestAsked_.push_back({request.get_header_value("If-None-Match"),
                            request.get_header_value("If-Modified-Since"), 0});
    // Raised before the wait and lowered after it, so newestHeld() tells a test when a request has
    // reached the hold.
    ++newestHeld_;
  }
  // The mutex is free during the wait, and `topic` refers to the live entry, so messages posted
  // while the page is held appear in it.
  released_.wait(lock, [this, newest] { return newest ? !holdingNewest_ : !holdingOlder_; });
  if (newest) --newestHeld_;
  // Chosen after the hold, so a failure ordered during the hold still applies. The reference lets
  // the decrement reach the member.
  int& failures = newest ? newestFailures_ : olderFailures_;
  if (failures > 0) {
    --failures;
    response.status = 500;
  } else {
    // An older page is the newest page of a shortened copy. With 100 messages, first=41 leaves 60,
    // so messages 60 down to 21 are shown.
    BoardTopic older = topic;
    const auto remaining = static_cast<int32_t>(older.messages.size()) - (first - 1);
    // Only page starts are valid: first=20 gives 404, and so does first=121 for 100 messages,
    // where -20 remain.
    if ((first - 1) % kMessagesPerListPage != 0 || remaining <= 0) {
      response.status = 404;
    } else {
      older.messages.resize(static_cast<size_t>(remaining));
      const std::string body =
          EncodePage(MessageListPage(older, PageCharset::Utf8), PageCharset::Utf8);
      // Hashed from the body, so the tag stays the same until the page's content changes.
      const std::string etag = "\"" + std::to_string(std::hash<std::string>{}(body)) + "\"";
      // Only newest pages carry validators; an older page is sent whole in every mode.
      if (!newest || !AnswerValidated(request, response, etag, HttpDate(topic.messages.size()))) {
        response.set_content(body, "text/html; charset=UTF-8");
      }
    }
  }
  // cpp-httplib gives 200 to an answer whose handler set no status.
  if (newest) newestAsked_.back().status = response.status == -1 ? 200 : response.status;
}

// The validator is set before the comparison, so the full page and the 304 both carry it. A match
// is plain string equality with the request's header, and a request without that header gets the
// page.
bool GrowingBoard::AnswerValidated(const httplib::Request& request, httplib::Response& response,
                                   const std::string& etag, const std::string& lastModified) {
  switch (validation_) {
    case Validation::None:
      return false;
    case Validation::NotModifiedToAll:
      response.status = 304;
      return true;
    case Validation::ETag:
      response.set_header("ETag", etag);
      if (request.get_header_value("If-None-Match") != etag) return false;
      break;
    case Validation::LastModified:
      response.set_header("Last-Modified", lastModified);
      if (request.get_header_value("If-Modified-Since") != lastModified) return false;
      break;
  }
  response.status = 304;
  return true;
}

}  // namespace tovrik::test
