/*
 * Runs the keyboard launcher against temporary folders passed as its search path, so programs
 * installed on the machine don't affect the choice. Fake scripts stand in for the keyboards, and
 * each leaves a mark file when run. The tests compare the returned name with those marks.
 */
#include "platform/osk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/test_support.h"

namespace {

// A stand-in keyboard program that leaves a file named after itself when it runs.
void installFakeKeyboard(const QString& folder, const QString& name, const QString& marks) {
  QFile script(QDir(folder).filePath(name));
  // A failed assertion here returns from this helper alone; the calling test carries on.
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("#!/bin/sh\ntouch '%1/%2.ran'\n").arg(marks, name).toUtf8());
  // Closing flushes the script, and Linux refuses to execute a file still open for writing.
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(OnScreenKeyboard, StartsTheFirstInstalledProgramInItsOrder) {
  struct Case {
    QStringList installed;
    QString started;  // empty: none
  };
  const Case cases[] = {
      {{QStringLiteral("onboard"), QStringLiteral("florence")}, QStringLiteral("onboard")},
      {{QStringLiteral("florence")}, QStringLiteral("florence")},
      {{}, {}},
  };
  for (const Case& c : cases) {
    QTemporaryDir bin;
    QTemporaryDir elsewhere;  // a second PATH entry with nothing in it
    QTemporaryDir marks;
    for (const QString& name : c.installed) installFakeKeyboard(bin.path(), name, marks.path());
    // The empty folder comes first, so the search has to go on past an entry without a match.
    const QString path = elsewhere.path() + QDir::listSeparator() + bin.path();
    EXPECT_EQ(platform::startOnScreenKeyboard(path), c.started)
        << c.installed.join(',').toStdString();
    if (c.started.isEmpty()) continue;
    // The script runs as a separate process and may create its mark after the call has returned,
    // hence the wait.
    EXPECT_TRUE(testsupport::waitUntil([&] {
      return QFile::exists(QDir(marks.path()).filePath(c.started + QStringLiteral(".ran")));
    })) << "the program really ran";
    for (const QString& other : c.installed) {
      if (other != c.started) {
        EXPECT_FALSE(QFile::exists(QDir(marks.path()).filePath(other + QStringLiteral(".ran"))));
      }
    }
  }
}

TEST(OnScreenKeyboard, AFileThatIsNotExecutableIsNotAKeyboard) {
  QTemporaryDir bin;
  QFile plain(QDir(bin.path()).filePath(QStringLiteral("onboard")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_TRUE(platform::startOnScreenKeyboard(bin.path()).isEmpty());
}

}  // namespace
