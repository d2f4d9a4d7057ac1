#pragma once
// A topic file of many sample-like messages, as `tovrik-board --data` reads it.

#include <sstream>
#include <string>
#include <string_view>

namespace tovrik::bench {

// A sample-like message: head, three body lines, one with a price on it.
inline std::string MessageText(int number, std::string_view subject) {
  std::ostringstream text;
  text << "#" << number << " | 2026/12/" << 10 + number % 20 << " " << 10 + number % 12 << ":"
       << 10 + number % 50 << " | 円キャリー" << number % 97 << " | " << number % 7 << " | "
       << subject << number << "\n"
       << "ドル円は" << 140 + number % 20 << "円台で様子見です。\n"
       << 150 + number % 10 << ".25\n"
       << "押し目買いの構えは変わらず、損切りは浅めに置いておきます。\n";
  return text.str();
}

inline std::string TopicText(int messages, std::string_view subject) {
  std::string text = "ドル円\n";
  for (int number = 1; number <= messages; ++number) text += MessageText(number, subject);
  return text;
}

}  // namespace tovrik::bench
