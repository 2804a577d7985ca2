// The communication log file: the privileged-mode password masked, lines written in batches
// and at close, a file that cannot be created reported.
#include "console/main_window/comm_log.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/test_support.h"

TEST(CommLogFile, MasksThePrivilegedModePassword) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"15.12.2026 08:00:00      \t\tTx: EP KORVEDT#13#10",
       "15.12.2026 08:00:00      \t\tTx: EP ********#13#10"},
      {"15.12.2026 08:00:00        EP secret word", "15.12.2026 08:00:00        EP ********"},
      // The controller takes the command word in any case; the mask has one form.
      {"\t\tTx: ep KORVEDT#13#10", "\t\tTx: EP ********#13#10"},
      {"  Ep  KORVEDT", "  EP ********"},
      {"\t\tTx: EP#13#10", "\t\tTx: EP#13#10"},        // closing the mode: nothing to hide
      {"\t\tTx: SP 32#13#10", "\t\tTx: SP 32#13#10"},  // other commands unchanged
      {"\t\t\tRx: 64#13#10", "\t\t\tRx: 64#13#10"},
      {"Step 5 keep going", "Step 5 keep going"},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("log.txt");
  TCommLogFile log;
  ASSERT_TRUE(log.Open(path));
  QByteArray expected;
  for (const Case& c : cases) {
    log.Add(c.in);
    expected += QByteArray(c.out) + "\r\n";
  }
  ASSERT_TRUE(log.Close());
  EXPECT_EQ(TTempMachine::ReadFile(path), expected);
}

TEST(CommLogFile, WritesInBatchesAndAtClose) {
  QTemporaryDir dir;
  const QString path = dir.filePath("log.txt");
  TCommLogFile log;
  ASSERT_TRUE(log.Open(path));
  for (int i = 1; i <= 200; ++i) log.Add(QString("line %1").arg(i));
  EXPECT_EQ(log.Pending(), 200);
  EXPECT_TRUE(TTempMachine::ReadFile(path).isEmpty());  // 200 lines wait: not yet more than 200
  log.Add("line 201");
  EXPECT_EQ(log.Pending(), 0);
  QByteArray bytes = TTempMachine::ReadFile(path);
  EXPECT_TRUE(bytes.startsWith("line 1\r\nline 2\r\n"));
  EXPECT_TRUE(bytes.endsWith("line 201\r\n"));
  log.Add("Tx: EP KORVEDT#13#10");
  EXPECT_TRUE(log.Close());
  bytes = TTempMachine::ReadFile(path);
  EXPECT_TRUE(bytes.endsWith("line 201\r\nTx: EP ********#13#10\r\n"));
  EXPECT_FALSE(bytes.contains("KORVEDT"));
  EXPECT_EQ(bytes.count("\r\n"), 202);
  log.Add("after close");  // ignored
  EXPECT_EQ(TTempMachine::ReadFile(path), bytes);
}

TEST(CommLogFile, FileThatCannotBeCreatedIsReported) {
  QTemporaryDir dir;
  TCommLogFile log;
  QString error;
  EXPECT_FALSE(log.Open(dir.filePath("no/such/folder/log.txt"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(log.IsOpen());
  log.Add("x");
  EXPECT_EQ(log.Pending(), 0);
}
