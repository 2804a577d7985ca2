// The main of every test program: a fixed environment, an offscreen QApplication, then GoogleTest.
//
// The machine's language and time zone must not change a result: every test program runs in the
// C locale ("." as the decimal separator, for files and windows alike) and in UTC, and passes both
// on to the programs it starts. A test about the user's separator sets a comma locale itself
// (`TScopedUserLocale`).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include <ctime>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HELMDECK_NO_BEEP", "1");
  qunsetenv("LANGUAGE");
  qputenv("LANG", "C.UTF-8");
  qputenv("LC_ALL", "C.UTF-8");
  qputenv("TZ", "UTC");
  tzset();
  QApplication app(argc, argv);  // takes the C library's locale from LC_ALL
  QLocale::setDefault(QLocale::c());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
