#pragma once
// The real window with its message boxes and its end recorded instead of shown, and a topic
// file of the test's own.

#include <unistd.h>

#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/main_window.h"

// Readable failures: GoogleTest prints QString as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tovrik::test {

class TestWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;

  QStringList messages;
  int ends = 0;

  QListWidget* list(const char* name) { return findChild<QListWidget*>(QLatin1String(name)); }
  QPushButton* button() { return findChild<QPushButton*>(QStringLiteral("Command1")); }

  QStringList lines(const char* name) {
    QStringList texts;
    for (int i = 0; i < list(name)->count(); ++i) texts.append(list(name)->item(i)->text());
    return texts;
  }

 protected:
  void ShowStopMessage(const QString& text) override { messages.append(text); }
  void EndProgram() override { ++ends; }
};

// A folder of the test's own, removed afterwards.
class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("tovrik-app-" + std::to_string(getpid()) + "-" + std::to_string(counter_++))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace tovrik::test
