// libcurl on one kept connection, as wan_bench.sh drives it over a delayed link: one GET for each
// address read from standard input, on the same easy handle, gzip asked for as the viewer does;
// prints each transfer's total time in milliseconds, one a line. A failed GET ends the program
// with status 1 and says why.

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tests/support/bare_get.h"

int main() {
  try {
    tovrik::test::KeptGet kept;
    std::string url;
    while (std::getline(std::cin, url)) {
      std::printf("%.3f\n", static_cast<double>(kept.Get(url).count()) / 1e3);
      std::fflush(stdout);
    }
  } catch (const std::runtime_error& error) {
    std::cerr << "wan_kept_get: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
