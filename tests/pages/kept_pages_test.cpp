/*
 * Checks how long KeptPages holds a page and which pages it gives up when a bound is passed. Keep,
 * Holds and Take are handed the current time, so the tests move through hours without sleeping. A
 * message page can be taken again and again, while a list goes with its first Take or when its
 * life ends.
 */
#include "pages/kept_pages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tovrik {
namespace {

using namespace std::chrono_literals;
using Kind = KeptPages::Kind;

const KeptPages::Clock::time_point kStart{};

HttpResponse Page(const std::string& body) { return {200, "text/html", body, {}}; }

// Single-digit numbers give addresses of equal length, which the byte counts below rely on.
std::string Url(int n) { return "http://board/" + std::to_string(n); }

TEST(KeptPagesTest, AMessagePageStaysKeptAndAListServesOneChoiceWithinItsLife) {
  KeptPages kept;
  kept.Keep(Url(1), Page("message"), Kind::Message, kStart);
  kept.Keep(Url(2), Page("list"), Kind::List, kStart);
  kept.Keep(Url(3), Page("old list"), Kind::List, kStart);

  for (int choice = 0; choice < 2; ++choice) {
    const auto message = kept.Take(Url(1), kStart + 24h);
    ASSERT_TRUE(message) << choice;
    EXPECT_EQ(message->body, "message");
  }
  // Asking with Holds does not use the list up: the Take after it still succeeds.
  EXPECT_TRUE(kept.Holds(Url(2), kStart + 29s));
  const auto list = kept.Take(Url(2), kStart + 29s);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body, "list");
  EXPECT_FALSE(kept.Take(Url(2), kStart + 29s)) << "a list served a second choice";

  // At exactly 30 s a list is already too old; 29 s was the last whole second that served.
  EXPECT_FALSE(kept.Holds(Url(3), kStart + 30s));
  EXPECT_FALSE(kept.Take(Url(3), kStart + 30s)) << "a list older than 30 s was used";
  // Only the message is left: one list was taken, the other had expired.
  EXPECT_EQ(kept.pages(), 1u);
  EXPECT_FALSE(kept.Take(Url(4), kStart));
}

TEST(KeptPagesTest, PastEitherBoundTheOldestPagesGo) {
  KeptPages byCount({.pages = 3, .bytes = 1 << 20, .listLife = 30s});
  // Five pages against a bound of three push out 1 and 2; the byte bound is too wide to matter.
  for (int n = 1; n <= 5; ++n) byCount.Keep(Url(n), Page("x"), Kind::Message, kStart);
  EXPECT_EQ(byCount.pages(), 3u);
  EXPECT_FALSE(byCount.Holds(Url(2), kStart));
  EXPECT_TRUE(byCount.Holds(Url(3), kStart));
  EXPECT_TRUE(byCount.Holds(Url(5), kStart));

  const std::string body(1000, 'b');
  // A page is charged for its address, content type and body: 14 + 9 + 1000 = 1023 bytes.
  const std::size_t pageBytes = Url(1).size() + std::string("text/html").size() + body.size();
  // Room for 2056 bytes: two pages take 2046, and the 10 to spare cannot fit a third.
  KeptPages byBytes({.pages = 100, .bytes = 2 * pageBytes + 10, .listLife = 30s});
  for (int n = 1; n <= 4; ++n) byBytes.Keep(Url(n), Page(body), Kind::Message, kStart);
  EXPECT_EQ(byBytes.pages(), 2u);
  EXPECT_EQ(byBytes.bytes(), 2 * pageBytes);
  EXPECT_TRUE(byBytes.Holds(Url(3), kStart));

  // Kept again: in place of the first, and the newest now.
  byBytes.Keep(Url(3), Page(body), Kind::Message, kStart);
  // With 3 renewed, 4 is the oldest and makes way for 5.
  byBytes.Keep(Url(5), Page(body), Kind::Message, kStart);
  EXPECT_TRUE(byBytes.Holds(Url(3), kStart));
  EXPECT_FALSE(byBytes.Holds(Url(4), kStart));
  EXPECT_EQ(byBytes.bytes(), 2 * pageBytes);

  // A list taken leaves its bytes behind it.
  byBytes.Keep(Url(6), Page(body), Kind::List, kStart);
  // Keeping 6 pushed out 3, so once 6 is taken only 5 remains.
  ASSERT_TRUE(byBytes.Take(Url(6), kStart));
  EXPECT_EQ(byBytes.bytes(), pageBytes);
}

// A topic's list page of forty long rows is well over 32 KB; the default bound is in MB.
TEST(KeptPagesTest, TheDefaultBoundsKeepALargePage) {
  KeptPages kept;
  const std::string body(std::size_t{1} << 20, 'b');
  kept.Keep(Url(1), Page(body), Kind::Message, kStart);
  kept.Keep(Url(2), Page("x"), Kind::Message, kStart);
  EXPECT_TRUE(kept.Holds(Url(1), kStart));
  EXPECT_EQ(kept.pages(), 2u);
}

}  // namespace
}  // namespace tovrik
