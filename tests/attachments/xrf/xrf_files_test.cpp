// The pulse processor's configuration file, the dead time and the ".mca" spectrum file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "attachments/xrf/xrf_error.h"
#include "attachments/xrf/xrf_files.h"
#include "support/test_support.h"

namespace {

// Checks the text side of the XRF attachment without any device: patching the pulse processor's
// configuration, computing the dead time and writing the ".mca" spectrum. The patch is tested
// first on lists of lines, then on real files in a temporary machine folder, where bytes, line
// ends and refusals matter as well. The lines made here carry their own number counted from 1, so
// a line that was shifted, lost or changed by mistake shows at once in a comparison.
QList<QByteArray> NumberedLines(int n) {
  QList<QByteArray> lines;
  for (int i = 1; i <= n; ++i) lines << "L" + QByteArray::number(i);
  return lines;
}

}  // namespace

TEST(DppConfig, ChannelAndGainLinesFollowTheTable) {
  struct Case {
    int points, gain;
    const char *l9, *l14, *l20;
  } cases[] = {
      {256, 25, "MCA256", "10", "9135"},    {512, 50, "MCA512", "13", "8629"},
      {1024, 75, "MCA1024", "14", "9274"},  {2048, 100, "MCA2048", "15", "8031"},
      {4096, 120, "MCA4096", "15", "9632"}, {8192, 25, "MCA8192", "10", "9135"},
      // Counts and gains the pulse processor does not offer leave their lines.
      {300, 60, "L9", "L14", "L20"},        {1000, 75, "L9", "14", "9274"},
      {1024, 0, "MCA1024", "L14", "L20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " points, gain " << c.gain);
    const QList<QByteArray> out = PatchDppConfig(NumberedLines(43), c.points, c.gain);
    ASSERT_EQ(out.size(), 43);
    EXPECT_EQ(out[8], c.l9);
    EXPECT_EQ(out[13], c.l14);
    EXPECT_EQ(out[19], c.l20);
    for (int i = 0; i < 43; ++i)
      if (i != 8 && i != 13 && i != 19) {
        EXPECT_EQ(out[i], "L" + QByteArray::number(i + 1));
      }
  }
}

TEST(DppConfig, ShortFilesGrowTo43LinesLongFilesKeepEveryLine) {
  const QList<QByteArray> shorter = PatchDppConfig(NumberedLines(40), 512, 50);
  ASSERT_EQ(shorter.size(), 43);
  EXPECT_EQ(shorter[39], "L40");
  EXPECT_EQ(shorter[40], "");
  EXPECT_EQ(shorter[41], "");
  EXPECT_EQ(shorter[42], "");
  const QList<QByteArray> tiny = PatchDppConfig(NumberedLines(5), 512, 50);
  ASSERT_EQ(tiny.size(), 43);
  EXPECT_EQ(tiny[4], "L5");
  EXPECT_EQ(tiny[8], "MCA512");
  EXPECT_EQ(tiny[7], "");
  const QList<QByteArray> longer = PatchDppConfig(NumberedLines(50), 512, 50);
  ASSERT_EQ(longer.size(), 50);
  EXPECT_EQ(longer[43], "L44");
  EXPECT_EQ(longer[49], "L50");
}

TEST(DppConfig, FileIsPatchedInPlaceKeepingItsBytesAndLineEnds) {
  TTempMachine m;
  const QString path = m.Maker() + "/DPPCFG.cfg";
  // CR LF, a byte outside ASCII on an untouched line, no line end after the last line.
  QByteArray crlf;
  // The byte 0xE9 followed by a line end is not valid UTF-8, so decoding and encoding the file as
  // such text would change it; the patch has to work on bytes.
  for (int i = 1; i <= 45; ++i) crlf += (i == 3 ? QByteArray("NAME=Caf\xe9") : "L" + QByteArray::number(i)) + "\r\n";
  crlf.chop(2);
  TTempMachine::WriteFile(path, crlf);
  PatchDppConfigFile(path, 2048, 120);
  QByteArray expected;
  for (int i = 1; i <= 45; ++i) {
    QByteArray l = "L" + QByteArray::number(i);
    if (i == 3) l = "NAME=Caf\xe9";
    if (i == 9) l = "MCA2048";
    if (i == 14) l = "15";
    if (i == 20) l = "9632";
    expected += l + "\r\n";
  }
  EXPECT_EQ(TTempMachine::ReadFile(path), expected);

  // A file with LF line ends keeps them.
  QByteArray lf;
  for (int i = 1; i <= 43; ++i) lf += "L" + QByteArray::number(i) + "\n";
  TTempMachine::WriteFile(path, lf);
  PatchDppConfigFile(path, 256, 25);
  const QByteArray out = TTempMachine::ReadFile(path);
  EXPECT_FALSE(out.contains('\r'));
  EXPECT_EQ(out.split('\n')[8], "MCA256");
  EXPECT_EQ(out.split('\n').size(), 44);  // 43 lines and the empty rest after the last end
}

TEST(DppConfig, MissingOrEmptyFileRefusesAndWritesNothing) {
  TTempMachine m;
  const QString path = m.Maker() + "/DPPCFG.cfg";
  try {
    PatchDppConfigFile(path, 1024, 75);
    FAIL() << "a missing file was patched";
  } catch (const EXRFError& e) {
    EXPECT_TRUE(e.Message().contains("does not exist")) << e.what();
  }
  EXPECT_FALSE(QFile::exists(path));
  TTempMachine::WriteFile(path, QByteArray());
  EXPECT_THROW(PatchDppConfigFile(path, 1024, 75), EXRFError);
  EXPECT_EQ(TTempMachine::ReadFile(path), QByteArray());
  // A refused patch leaves no temporary or backup file beside the configuration.
  EXPECT_EQ(QDir(m.Maker()).entryList(QDir::Files), QStringList{"DPPCFG.cfg"});
}

TEST(DeadTime, RatioInPercentRoundedHalfToEven) {
  struct Case {
    // Slow counts above the fast ones, or a zero in either, give 0 rather than a negative ratio or
    // a division by zero. Of the exact halves, 8 / 7 is 12.5 and goes to 12, 8 / 5 is 37.5 and
    // goes to 38. The last pair lies above the signed 32-bit range, so the arithmetic must be
    // wider.
    uint32_t fast, slow;
    int ratio;
  } cases[] = {
      {1000, 900, 10}, {1000, 1100, 0}, {0, 0, 0},   {1000, 0, 0},   {0, 5, 0},
      {3, 2, 33},      {8, 7, 12},      {8, 5, 38},  {1000, 999, 0}, {4000000000u, 3000000000u, 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeadTimeRatio(c.fast, c.slow), c.ratio) << c.fast << " / " << c.slow;
}

TEST(McaFile, NameGetsTheExtensionAppended) {
  EXPECT_EQ(McaFileNameFor("/d/seq/seq_01_02_03"), "/d/seq/seq_01_02_03.mca");
  EXPECT_EQ(McaFileNameFor("/d/seq.v2/seq.v2_01_02_03"), "/d/seq.v2/seq.v2_01_02_03.mca");
  // An extension already there is recognised in either case and not added twice.
  EXPECT_EQ(McaFileNameFor("/d/x.MCA"), "/d/x.MCA");
}

TEST(McaFile, TextIsTheSpectrumFormat) {
  // Ends with the largest 32-bit signed count, which must be written in full.
  const int32_t counts[] = {0, 17, 2147483647};
  const QByteArray expected =
      "<<PMCA SPECTRUM>>\r\nTAG - live_data\r\nDESCRIPTION - \r\nGAIN - 2\r\nTHRESHOLD - 0\r\n"
      "LIVE_MODE - 0\r\nPRESET_TIME - 0\r\nLIVE_TIME - 0\r\nREAL_TIME - 0\r\nSTART_TIME - 0\r\n"
      "SERIAL_NUMBER - 123456\r\n<<DATA>>\r\n0\r\n17\r\n2147483647\r\n<<END>>\r\n";
  EXPECT_EQ(McaText(counts, 3), expected);
  EXPECT_TRUE(McaText(counts, 0).endsWith("<<DATA>>\r\n<<END>>\r\n"));
}
