// The filter and detector catalogue and the user filters (read, written with their line ends
// kept, refused when missing, full, unwritable or no ini file, a full disk), the time and date
// stamps, the vocabulary tables and the short strings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "model/catalogue/datadefs.h"
#include "model/errors.h"
#include "platform/numfmt.h"
#include "support/full_disk.h"
#include "support/special_files.h"
#include "support/test_support.h"

namespace {

// The catalogue and user filter readers fill the shared objects Filters and Detectors, which
// outlive a single test, so SetUp replaces both with fresh ones. Tests put their INI text into the
// temporary machine's maker folder, call the reader or writer, and then look at the shared tables,
// the file's bytes or the messages the prompter collected.
class CatalogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    Filters = TFilters();
    Detectors = TDetectors();
  }
  void PutCatalogue(const QByteArray& text) { TTempMachine::WriteFile(machine.Maker() + "/R_FLTDET.INI", text); }
  void PutUser(const QByteArray& text) { TTempMachine::WriteFile(machine.Maker() + "/U_FLT.INI", text); }
  QByteArray User() const { return TTempMachine::ReadFile(machine.Maker() + "/U_FLT.INI"); }

  // Builds a catalogue whose IDs show where an entry came from: filter i has ID 100 + i, detector
  // i has ID i, and detector i of the second list has 50 + i. That second list gets no
  // ExNoiseFactor, so a test can see the reader's default.
  static QByteArray Catalogue(int filters, int detectors, int detectorsF) {
    QByteArray t = "[Common]\r\nNofFilters=" + QByteArray::number(filters) + "\r\nNofDet=" +
                   QByteArray::number(detectors) + "\r\nNofDetF=" + QByteArray::number(detectorsF) + "\r\n";
    for (int i = 1; i <= filters; ++i)
      t += "[Flt" + QByteArray::number(i) + "]\r\nID=" + QByteArray::number(100 + i) + "\r\nName=Filter " +
           QByteArray::number(i) + "\r\n";
    for (int i = 1; i <= detectors; ++i)
      t += "[Det" + QByteArray::number(i) + "]\r\nID=" + QByteArray::number(i) + "\r\nName=PMT " +
           QByteArray::number(i) + "\r\nExNoiseFactor=1.5\r\n";
    for (int i = 1; i <= detectorsF; ++i)
      t += "[DetF" + QByteArray::number(i) + "]\r\nID=" + QByteArray::number(50 + i) + "\r\nName=F" +
           QByteArray::number(i) + "\r\n";
    return t;
  }

  TTempMachine machine;
  TScriptedPrompter prompter;
};

}  // namespace

TEST_F(CatalogueTest, ReadsFiltersAndBothDetectorLists) {
  PutCatalogue(Catalogue(12, 3, 2) + "[Det2]\r\nExNoiseFactor=2.25\r\n");  // a repeated section does not count
  ReadFilterDetectorFile();
  EXPECT_TRUE(prompter.Shown.isEmpty());
  EXPECT_EQ(Filters.NofRFlt, 12);
  EXPECT_EQ(Filters.F_ID[1], 101);
  EXPECT_EQ(Filters.F_ID[12], 112);
  EXPECT_EQ(Filters.F_Name[12], "Filter 12");
  EXPECT_EQ(Detectors.NofDet, 3);
  EXPECT_EQ(Detectors.D_Name[3], "PMT 3");
  EXPECT_FLOAT_EQ(Detectors.D_ExNoiseF[2], 1.5f);
  EXPECT_EQ(Detectors.NofDetF, 2);
  EXPECT_EQ(Detectors.DF_ID[2], 52);
  EXPECT_EQ(Detectors.DF_Name[1], "F1");
  EXPECT_FLOAT_EQ(Detectors.DF_ExNoiseF[1], 1.0f);  // default
}

TEST_F(CatalogueTest, ExcessNoiseFactorInTheUserLocale) {
  {
    // The German locale covers just the read, because the decimal sign is interpreted there.
    // "1,25" becomes 1.25, while the unreadable "x" falls back to 1.0 without an exception.
    TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    PutCatalogue("[Common]\r\nNofFilters=1\r\nNofDet=2\r\n[Det1]\r\nExNoiseFactor=1,25\r\n[Det2]\r\nExNoiseFactor=x\r\n");
    ReadFilterDetectorFile();
  }
  EXPECT_FLOAT_EQ(Detectors.D_ExNoiseF[1], 1.25f);
  EXPECT_FLOAT_EQ(Detectors.D_ExNoiseF[2], 1.0f);
  // [Det2] has no ID key, and a missing ID reads as 0.
  EXPECT_EQ(Detectors.D_ID[2], 0);
}

TEST_F(CatalogueTest, MissingOrEmptyCatalogueGivesTheMessage) {
  const QString expected = "Velmar Filter and Detector file " + machine.Maker() + "/R_FLTDET.INI is not found";
  // Left-over counts from an earlier read. A failed read must clear them, or the old detectors
  // would still look present.
  Detectors.NofDet = 4;
  Detectors.NofDetF = 2;
  ReadFilterDetectorFile();
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText, expected);
  EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
  EXPECT_EQ(prompter.Shown[0].Buttons, TMsgDlgButtons(mbOK));
  EXPECT_EQ(Detectors.NofDet, 0);
  EXPECT_EQ(Detectors.NofDetF, 0);

  // A filter count that is missing, negative or unreadable is reported like a missing file, and
  // the two detectors announced beside it are dropped too. The last text needs its explicit length
  // of 9 because it contains a zero byte, where a plain literal would end after "garbage".
  for (const QByteArray& text : {QByteArray("[Common]\r\nNofDet=2\r\n"), QByteArray("[Common]\r\nNofFilters=-3\r\nNofDet=2\r\n"),
                                 QByteArray("garbage\x00\xff", 9)}) {
    PutCatalogue(text);
    ReadFilterDetectorFile();
    EXPECT_EQ(prompter.LastText(), expected);
    EXPECT_EQ(Filters.NofRFlt, 0);
    EXPECT_EQ(Detectors.NofDet, 0);
  }
}

TEST_F(CatalogueTest, FullTablesStopWithARangeErrorAndKeepWhatWasRead) {
  // One filter more than the table holds. The error comes after the first 200 are stored, so the
  // count stays at 200 and the last ID is 100 + 200 = 300.
  PutCatalogue(Catalogue(201, 0, 0));
  EXPECT_THROW(ReadFilterDetectorFile(), ERangeError);
  EXPECT_EQ(Filters.NofRFlt, 200);
  EXPECT_EQ(Filters.F_ID[200], 300);

  // The two detector lists have limits of their own, 10 and 5, and each is overrun by one here.
  PutCatalogue(Catalogue(2, 11, 0));
  EXPECT_THROW(ReadFilterDetectorFile(), ERangeError);
  EXPECT_EQ(Detectors.NofDet, 10);
  PutCatalogue(Catalogue(2, 1, 6));
  EXPECT_THROW(ReadFilterDetectorFile(), ERangeError);
  EXPECT_EQ(Detectors.NofDetF, 5);

  // A huge count ends at the table's end, not after two thousand million lookups.
  PutCatalogue("[Common]\r\nNofFilters=2147483647\r\n");
  EXPECT_THROW(ReadFilterDetectorFile(), ERangeError);
  EXPECT_EQ(Filters.NofRFlt, 200);

  // Catalogue and user filters together hold at most 200.
  PutCatalogue(Catalogue(195, 0, 0));
  ReadFilterDetectorFile();
  // The count alone drives the loop, as the file has no [Flt] sections. 195 catalogue filters
  // leave 5 places, so the sixth user filter raises the error and NofUFlt stays at 5.
  PutUser("[Common]\r\nNofFilters=6\r\n");
  EXPECT_THROW(ReadUserFilters(), ERangeError);
  EXPECT_EQ(Filters.NofUFlt, 5);
}

TEST_F(CatalogueTest, UserFiltersFollowTheCatalogueWithTheirOffset) {
  PutCatalogue(Catalogue(12, 1, 0));
  // Covers a comment, a blank line, spaces around a name, keys in another order, an unknown key,
  // and a [Flt3] beyond the stated count of 2.
  PutUser("; my filters\r\n[Common]\r\nNofFilters=2\r\n\r\n[Flt1]\r\nID=1\r\nName= UG-11 \r\n"
          "[Flt2]\r\nName=BG39\r\nID=7\r\nColour=blue\r\n[Flt3]\r\nID=9\r\nName=old\r\n");
  ReadFilterDetectorFile();
  ReadUserFilters();
  EXPECT_EQ(Filters.NofUFlt, 2);
  // User filters sit behind the 12 catalogue filters, so file entry 1 lands at index 12 + 1 = 13.
  // Its ID is raised by 10000, from 1 to 10001, which keeps it apart from catalogue IDs.
  EXPECT_EQ(Filters.F_ID[13], 10001);
  EXPECT_EQ(Filters.F_Name[13], "UG-11");
  EXPECT_EQ(Filters.F_ID[14], 10007);

  // Writing back: the file IDs, every other line as it was; sections of the former list stay.
  Filters.F_Name[14] = "BG 39";
  Filters.NofUFlt = 1 + 1;
  WriteUserFilters();
  // The offset is taken off again, 10007 - 10000 = 7. Values are replaced in place, so [Flt2]
  // keeps Name before ID and its Colour line. UG-11 loses its outer spaces because the trimmed
  // name is written back.
  EXPECT_EQ(User(), QByteArray("; my filters\r\n[Common]\r\nNofFilters=2\r\n\r\n[Flt1]\r\nID=1\r\nName=UG-11\r\n"
                               "[Flt2]\r\nName=BG 39\r\nID=7\r\nColour=blue\r\n[Flt3]\r\nID=9\r\nName=old\r\n"));
  // A shorter list lowers NofFilters and does not delete the sections behind it. The reader stops
  // at the count, so they do no harm.
  Filters.NofUFlt = 1;
  WriteUserFilters();
  ReadUserFilters();
  EXPECT_EQ(Filters.NofUFlt, 1);
  EXPECT_EQ(Filters.F_ID[13], 10001);
}

TEST_F(CatalogueTest, UserFilterFileIsCreatedAndAMissingOneGivesNoFilters) {
  PutCatalogue(Catalogue(2, 0, 0));
  ReadFilterDetectorFile();
  // A stale count that the missing file has to reset to 0. Unlike a missing catalogue, this gives
  // no message.
  Filters.NofUFlt = 5;
  ReadUserFilters();
  EXPECT_EQ(Filters.NofUFlt, 0);
  EXPECT_TRUE(prompter.Shown.isEmpty());

  Filters.NofUFlt = 2;
  // With two catalogue filters the user entries start at index 3. ID 10000 is the lowest offset
  // value and must come out as 0, and an empty name still gets its key.
  Filters.F_ID[3] = 10003;
  Filters.F_Name[3] = QString::fromUtf8("Schott ä");
  Filters.F_ID[4] = 10000;
  Filters.F_Name[4] = "";
  WriteUserFilters();
  // The umlaut is written as the single byte E4 of the ANSI code page, not as two UTF-8 bytes.
  EXPECT_EQ(User(), QByteArray("[Common]\r\nNofFilters=2\r\n[Flt1]\r\nID=3\r\nName=Schott \xE4\r\n"
                               "[Flt2]\r\nID=0\r\nName=\r\n"));
  // The complete file list shows that writing leaves no helper file behind.
  EXPECT_EQ(QDir(machine.Maker()).entryList(QDir::Files), QStringList({"R_FLTDET.INI", "U_FLT.INI"}));
  Filters.NofUFlt = 0;
  ReadUserFilters();
  EXPECT_EQ(Filters.NofUFlt, 2);
  EXPECT_EQ(Filters.F_Name[3], QString::fromUtf8("Schott ä"));
}

TEST_F(CatalogueTest, WrittenUserFileKeepsItsLineEndsAndOneLinePerKey) {
  // Bare line feeds, which the writer has to keep instead of changing them to CR LF.
  PutUser("[Common]\nNofFilters=1\n[Flt1]\nID=4\nName=a\n");
  Filters.NofRFlt = 0;
  Filters.NofUFlt = 1;
  Filters.F_ID[1] = 10004;
  // Written as it is, this name would start a second [Common] section with another count. Each CR
  // and each LF becomes a space, hence two spaces after "two" and one before NofFilters.
  Filters.F_Name[1] = "two\r\n[Common]\nNofFilters=99";
  WriteUserFilters();
  EXPECT_EQ(User(), QByteArray("[Common]\nNofFilters=1\n[Flt1]\nID=4\nName=two  [Common] NofFilters=99\n"));
  ReadUserFilters();
  EXPECT_EQ(Filters.NofUFlt, 1);
}

TEST_F(CatalogueTest, UnwritableUserFileIsAnError) {
  // A folder with the file's name, and not an empty one, so the writer can neither open it as a
  // file nor put a file in its place.
  QDir(machine.Maker()).mkpath("U_FLT.INI/inner");
  Filters.NofUFlt = 0;
  EXPECT_THROW(WriteUserFilters(), EInOutError);
  EXPECT_TRUE(QFileInfo(machine.Maker() + "/U_FLT.INI/inner").isDir());
}

// A full disk: an input-output error with the system's reason, and the user filter file stays
// byte for byte.
TEST_F(CatalogueTest, FullDiskKeepsTheUserFilterFile) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  // From here the program looks for its common data on the small disk, so the path below is the
  // one WriteUserFilters uses.
  disk.PointVariable("HELMDECK_COMMON_APPDATA");
  const QString path = disk.Path("Velmar/U_FLT.INI");
  QByteArray old = "[Common]\r\nNofFilters=3\r\n";
  for (int i = 1; i <= 3; ++i) old += "[Flt" + QByteArray::number(i) + "]\r\nID=" + QByteArray::number(i) + "\r\nName=F\r\n";
  TTempMachine::WriteFile(path, old);
  // The old file has to exist before the disk is filled, as there would be no room for it
  // afterwards.
  disk.Fill();
  Filters.NofRFlt = 0;
  // Forty entries with long names need far more room than the old three, so the write cannot fit
  // into space the old file already occupies.
  Filters.NofUFlt = 40;
  for (int i = 1; i <= 40; ++i) {
    Filters.F_ID[size_t(i)] = 10000 + i;
    Filters.F_Name[size_t(i)] = QString("a filter with a long name, number %1").arg(i);
  }
  try {
    WriteUserFilters();
    ADD_FAILURE() << "written on a full disk";
  } catch (const EInOutError& e) {
    // The exception type alone would not tell a full disk from another failure, so the text must
    // contain the system's wording for ENOSPC.
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << e.what();
  }
  EXPECT_EQ(TTempMachine::ReadFile(path), old);
}

TEST(Stamps, TimeAndDate) {
  const QLocale de(QLocale::German, QLocale::Germany);
  // Hours, minutes and seconds take two digits each without separators, so 9:03:00 keeps its
  // leading zero. Dates are day, month, two-digit year.
  EXPECT_EQ(TimeStampText(QTime(14, 5, 9), de), "140509");
  EXPECT_EQ(TimeStampText(QTime(9, 3, 0), de), "090300");
  EXPECT_EQ(DateStampText(QDate(2026, 12, 14)), "141226");
  EXPECT_EQ(DateStampText(QDate(2027, 1, 2)), "020127");

  TTestClock clock;
  // TimeStamp6 and DateStamp6 take no arguments. They read the installed clock, which is why it is
  // fixed here, together with the user locale.
  TScopedClock scoped(&clock);
  clock.SetNow(QDateTime(QDate(2026, 12, 14), QTime(9, 3, 0)));
  TScopedUserLocale german(de);
  EXPECT_EQ(TimeStamp6().Text(), "090300");
  EXPECT_EQ(DateStamp6().Text(), "141226");
}

TEST(Vocabulary, Tables) {
  EXPECT_EQ(LightSourceName(5), "Bleaching light");
  EXPECT_EQ(LightSourceName(11), "Green LEDs");
  EXPECT_EQ(LightSourceName(12), "");
  EXPECT_EQ(LightSourceLetter(4), "B");
  EXPECT_EQ(LightSourceLetter(8), "S");
  EXPECT_EQ(LightSourceLetter(-1), "");
  QString letters;
  for (int c = 0; c < kLightSources; ++c) letters += LightSourceLetter(c);
  // One character per code, so the position is the code: B at 4, S at 8. Codes without a letter of
  // their own give "?", whereas a code outside the table gives an empty text.
  EXPECT_EQ(letters, "N?I?B???S12E");
  // Every list's name is the code's name (the lists spell two of them out).
  auto check = [](const auto& names, const auto& codes) {
    // Names and codes are parallel lists, and the loop indexes the codes by the names' size.
    // ASSERT_EQ leaves just this lambda, so the other lists are still checked.
    ASSERT_EQ(names.size(), codes.size());
    for (size_t i = 0; i < names.size(); ++i) {
      QString n = names[i];
      if (n == "Halogen lamp") n = "Halogen";
      if (n == "Calibration LED") n = "Cal. LED";
      EXPECT_EQ(n, LightSourceName(codes[i])) << i;
    }
  };
  check(TLLightSourceNames, TLLightSourceCodes);
  check(HeadLightSourceNames, HeadLightSourceCodes);
  check(POSLLightSourceNames, POSLLightSourceCodes);
  EXPECT_EQ(TableTexts(LTypeNames).size(), 14);
  EXPECT_EQ(TableTexts(LTypeNames)[13], "XRF");
  EXPECT_EQ(TableTexts(DTypeNames).last(), "Background");
  EXPECT_EQ(TableTexts(IrrTypeNames)[4], "el.tmp.beta");
  EXPECT_EQ(TableTexts(BlUnitNames).join(","), "Seconds,Minutes,Hours,mJ,J");
  EXPECT_EQ(TableTexts(IrrUnitNames).join(","), "Seconds,Gy,rads");
  EXPECT_EQ(TableTexts(LEDNames).size(), 4);
}

TEST(ShortStrings, KeepTheFirstCharacters) {
  String6 s;
  s.SetText("1234567");
  EXPECT_EQ(s.Text(), "123456");
  // Six characters plus one further byte. The sizes below follow the same pattern: 20 + 1, 30 + 1
  // and 80 + 1.
  EXPECT_EQ(sizeof(s.Raw), 7u);
  String100 l;
  l.SetText(QString(150, 'x'));
  EXPECT_EQ(l.Length(), 100);
  EXPECT_EQ(sizeof(String20::Raw) + sizeof(String30::Raw) + sizeof(String80::Raw), 21u + 31u + 81u);
}

// A FIFO, a sparse file of 64 GB or a link to /dev/zero as the catalogue or the user filter
// file: each read ends at once (no wait for a writer, nothing read into memory), the message
// names the file and why, and a write of the user filters leaves such a file alone.
TEST_F(CatalogueTest, ACatalogueFileThatIsNoIniFileIsNotReadAndTheUserIsTold) {
  const QString catalogue = machine.Maker() + "/R_FLTDET.INI", user = machine.Maker() + "/U_FLT.INI";
  for (TSpecialFile kind : {TSpecialFile::sfFifo, TSpecialFile::sfSparse, TSpecialFile::sfDevZero}) {
    const char* what = SpecialFileName(kind);
    ASSERT_TRUE(PlantSpecialFile(catalogue, kind)) << what;
    ASSERT_TRUE(PlantSpecialFile(user, kind)) << what;
    // Ends a wait on either FIFO after ten seconds, so a blocking read fails the test through
    // Fired() below instead of hanging it.
    TFifoRelease release({catalogue, user}, 10000);
    // Cleared for each kind, so the sizes 1 and 2 below count this round's messages.
    prompter.Shown.clear();
    ReadFilterDetectorFile();
    ASSERT_EQ(prompter.Shown.size(), 1) << what;
    EXPECT_TRUE(prompter.Shown[0].sText.startsWith("Velmar Filter and Detector file " + catalogue + " is not read: "))
        << prompter.Shown[0].sText.toStdString();
    ReadUserFilters();
    ASSERT_EQ(prompter.Shown.size(), 2) << what;
    EXPECT_TRUE(prompter.Shown[1].sText.startsWith("The user filter file " + user + " is not read: "))
        << prompter.Shown[1].sText.toStdString();
    EXPECT_EQ(Filters.NofUFlt, 0) << what;
    EXPECT_THROW(WriteUserFilters(), EInOutError) << what;
    EXPECT_FALSE(release.Fired()) << what << ": a read waited for a writer";
    // A small regular file would mean the writer had replaced the planted one. The FIFO is no
    // regular file, the link is a symbolic link, and the sparse file is far above 1000 bytes, so
    // none of them matches.
    EXPECT_FALSE(QFileInfo(user).isFile() && !QFileInfo(user).isSymLink() && QFileInfo(user).size() < 1000)
        << what << ": the user filter file was replaced";
  }
}
