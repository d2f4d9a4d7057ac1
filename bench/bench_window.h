#pragma once
// The real window as the benchmarks drive it: a failure it would show is kept instead of a box,
// and End does not end the benchmark. The including target defines TOVRIK_SAMPLE_TOPIC_FILE.

#include <QCoreApplication>
#include <QListWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "app/main_window.h"

namespace tovrik::bench {

class BenchWindow : public MainWindow {
 public:
  using MainWindow::MainWindow;

  QListWidget* list(const char* name) { return findChild<QListWidget*>(QLatin1String(name)); }
  QString firstLine(const char* name) {
    QListWidget* lines = list(name);
    return lines->count() > 0 ? lines->item(0)->text() : QString();
  }

  QStringList failures;

 protected:
  void ShowStopMessage(const QString& text, const QString& informative) override {
    failures.append(informative.isEmpty() ? text : text + " (" + informative + ")");
  }
  void EndProgram() override {}
};

// The window on the sample topics, shown, its first event pass done.
inline std::unique_ptr<BenchWindow> OpenWindow(const std::string& boardBase) {
  auto window = std::make_unique<BenchWindow>(
      WindowSettings{boardBase, FetchLimits{}, std::filesystem::path(TOVRIK_SAMPLE_TOPIC_FILE)});
  window->LoadExchList();
  window->show();
  QCoreApplication::processEvents();
  return window;
}

}  // namespace tovrik::bench
