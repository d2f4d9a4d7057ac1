#pragma once
// This test program run again, alone on the tests of `filter`, in a mount namespace of its own
// where `file` stands at `systemPath` (an /etc/hosts, a resolv.conf, a CA bundle), so that a
// test can give the system a name, a name server or a certificate authority of its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>

namespace tovrik::test {

struct NamespaceRun {
  bool ran = false;  // false: no such namespace here, for the reason in output
  int exitCode = -1;
  std::string output;  // standard output and error
};

inline NamespaceRun RunInOwnMountNamespace(const std::filesystem::path& file,
                                           const QString& systemPath, const QString& filter,
                                           const QProcessEnvironment& environment) {
  constexpr int kCannotMount = 77;
  QProcess child;
  child.setProcessEnvironment(environment);
  child.start(
      QStringLiteral("unshare"),
      {QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
       QStringLiteral("mount --bind \"$0\" %1 || exit %2; exec \"$1\" --gtest_filter=%3")
           .arg(systemPath)
           .arg(kCannotMount)
           .arg(filter),
       QString::fromStdString(file.string()), QCoreApplication::applicationFilePath()});
  if (!child.waitForStarted(10'000)) return {false, -1, "unshare cannot be started"};
  const bool ended = child.waitForFinished(60'000);
  if (!ended) {
    child.kill();
    child.waitForFinished();
  }
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_TRUE(ended) << "the child did not end:\n" << output.toStdString();
  const bool ran = child.exitCode() != kCannotMount && !output.startsWith("unshare:");
  return {ran, child.exitCode(), output.toStdString()};
}

}  // namespace tovrik::test
