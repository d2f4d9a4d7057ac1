#pragma once
// A folder of the test's own under the system's temporary folder, made fresh for each object
// (no two tests share one, in one process or in parallel ones) and removed with what it holds.

#include <filesystem>
#include <string>
#include <string_view>

namespace tovrik::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Writes `bytes` as they are into the file `name` in the folder; gives its path.
  std::filesystem::path Write(const std::string& name, std::string_view bytes) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tovrik::test
