// The main of every test program: a fixed environment, an offscreen QApplication, then GoogleTest.
//
// The machine's language and time zone must not change a result: every test program runs in the
// C locale ("." as the decimal separator, for files and windows alike) and in UTC, and passes both
// on to the programs it starts. A test about the user's separator sets a comma locale itself
// (`TScopedUserLocale`).
//
// Nothing of the user's own is touched: every test program has a home, a configuration folder
// and a runtime folder of its own (a temporary folder removed at its end), which the programs it
// starts inherit, so no test writes into the user's settings (Qt's own file dialog keeps its
// state in ~/.config/QtProject.conf) or meets a console the user is running (its single-instance
// lock and socket lie in the runtime folder).
//
// Where one program holds the tests of several files (the build's HELMDECK_UNITY mode), ctest runs
// it once per file with HELMDECK_TEST_FILE set to that file's path below tests/: only that file's
// tests run, and a file that matches no test is a failure, never a silent pass.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

bool IsFromFile(const char* file, const std::string& rel) {
  const std::string f = file ? file : "";
  const std::string want = "tests/" + rel;
  if (f.size() < want.size() || f.compare(f.size() - want.size(), want.size(), want) != 0) return false;
  return f.size() == want.size() || f[f.size() - want.size() - 1] == '/';
}

// Narrows the test filter to the tests of one source file; returns how many it has.
int SelectFile(const std::string& rel) {
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  std::string mine, others;
  int count = 0;
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *all.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& t = *suite.GetTestInfo(j);
      const bool own = IsFromFile(t.file(), rel);
      count += own;
      std::string& list = own ? mine : others;
      if (!list.empty()) list += ':';
      list += std::string(t.test_suite_name()) + "." + t.name();
    }
  }
  if (mine.empty()) return 0;
  const std::string given = GTEST_FLAG_GET(filter);
  if (given == "*") {
    GTEST_FLAG_SET(filter, mine);
  } else if (!others.empty()) {
    // The user's own filter still applies: the other files' tests join its negative patterns.
    GTEST_FLAG_SET(filter, given + (given.find('-') == std::string::npos ? "-" : ":") + others);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  // A test that runs itself on other screens (a size, a scale factor, an X server) names the
  // platform for its child in HELMDECK_TEST_QPA.
  const QByteArray qpa = qgetenv("HELMDECK_TEST_QPA");
  qputenv("QT_QPA_PLATFORM", qpa.isEmpty() ? QByteArray("offscreen") : qpa);
  qputenv("HELMDECK_NO_BEEP", "1");
  qunsetenv("LANGUAGE");
  qputenv("LANG", "C.UTF-8");
  qputenv("LC_ALL", "C.UTF-8");
  qputenv("TZ", "UTC");
  tzset();
  QTemporaryDir own(QDir::tempPath() + QStringLiteral("/helmdeck-test-home-XXXXXX"));
  if (!own.isValid()) {
    std::fprintf(stderr, "No folder for the test's own home in %s\n", qPrintable(QDir::tempPath()));
    return 1;
  }
  for (const char* sub : {"home", "config", "runtime"}) QDir(own.path()).mkpath(QString::fromLatin1(sub));
  QFile::setPermissions(own.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("HOME", own.filePath("home").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", own.filePath("config").toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", own.filePath("runtime").toLocal8Bit());
  QApplication app(argc, argv);  // takes the C library's locale from LC_ALL
  QLocale::setDefault(QLocale::c());
  ::testing::InitGoogleTest(&argc, argv);
  int selected = testing::UnitTest::GetInstance()->total_test_count();
  if (const char* file = std::getenv("HELMDECK_TEST_FILE"); file && *file) {
    selected = SelectFile(file);
    if (selected == 0) {
      std::fprintf(stderr, "No test of this program comes from tests/%s\n", file);
      return 1;
    }
  }
  // ctest may run a file's tests in parts (GoogleTest's sharding): a part without a test would
  // pass having run nothing.
  if (const char* shards = std::getenv("GTEST_TOTAL_SHARDS"); shards && std::atoi(shards) > selected) {
    std::fprintf(stderr, "%d tests cannot be run in %s parts\n", selected, shards);
    return 1;
  }
  return RUN_ALL_TESTS();
}
