// The password settings are the machine's: nothing in the user's environment changes them.
#include <gtest/gtest.h>

#include <QFile>

#include "link/passwords.h"

namespace {

TEST(Passwords, TheEnvironmentChangesNeither) {
  qputenv("HELMDECK_PRIVILEGED_PASSWORD", "mine");
  qputenv("HELMDECK_SERVICE_PASSWORD", "mine");
  SetPrivilegedModePassword(QString());
  SetServicePassword(QString());
  EXPECT_NE(PrivilegedModePassword(), "mine");
  EXPECT_NE(ServicePassword(), "mine");
  if (!QFile::exists(QStringLiteral("/etc/helmdeck/passwords"))) {
    EXPECT_EQ(PrivilegedModePassword(), "KORVEDT");
    EXPECT_EQ(ServicePassword(), "qorvintu");
  }
  qunsetenv("HELMDECK_PRIVILEGED_PASSWORD");
  qunsetenv("HELMDECK_SERVICE_PASSWORD");
  // What a test sets in-process holds until it is taken back.
  SetServicePassword("set here");
  EXPECT_EQ(ServicePassword(), "set here");
  SetServicePassword(QString());
}

}  // namespace
