// The section store: matching without regard to case, the text conventions on reading and
// writing, Windows-1252, atomic writes that leave the old file on any failure, erasing and
// leaving out sections, the progress bar, events during a write, speed with many cells and a
// model of its rules under random work.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <random>

#include "model/errors.h"
#include "model/store/file_progress.h"
#include "model/store/section.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "support/full_disk.h"
#include "support/special_files.h"
#include "support/test_support.h"

namespace {

class SectionTest : public ::testing::Test {
protected:
  QString Path(const QString& name = "test.seq") const { return dir.filePath(name); }
  void Put(const QByteArray& bytes, const QString& name = "test.seq") {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Get(const QString& name = "test.seq") const {
    QFile f(Path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
};

// Counts what the store asks of the progress bar.
class TRecordingProgress : public TFileProgress {
public:
  void Show() override { ++nShown; bVisible = true; }
  void Hide() override { ++nHidden; bVisible = false; }
  void ProcessMessages() override { ++nEvents; }
  int nShown = 0, nHidden = 0, nEvents = 0;
  bool bVisible = false;
};

class TInstalledProgress {
public:
  TInstalledProgress() { SetFileProgress(&Bar); }
  ~TInstalledProgress() { SetFileProgress(nullptr); }
  TRecordingProgress Bar;
};

}  // namespace

TEST_F(SectionTest, MatchesSectionsAndIdentsWithoutCase) {
  Put("[Sequence]\r\nVersion=3\r\n");
  TpxSection s(Path());
  EXPECT_EQ(s.ReadString("SEQUENCE", "version", ""), "3");
  EXPECT_EQ(s.ReadInteger("sequence", "VERSION", 0), 3);
  // The section keeps the case it was first named with; the ident the case of its last write.
  s.WriteString("SEQUENCE", "VERSION", "4");
  s.WriteFile();
  EXPECT_EQ(Get(), QByteArray("[Sequence]\r\nVERSION=4\r\n"));
}

TEST_F(SectionTest, SplitsAtTheFirstEqualsAndTrimsNothing) {
  Put("[S]\r\nText=a=b\r\n Name = x\r\nno equals here\r\n=v\r\n");
  TpxSection s(Path());
  EXPECT_EQ(s.ReadString("S", "Text", "?"), "a=b");
  EXPECT_EQ(s.ReadString("S", " Name ", "?"), " x");
  EXPECT_EQ(s.ReadString("S", "Name", "?"), "?");
  // A line without "=" is the empty ident with the whole line as value; the later "=v" replaces it.
  EXPECT_EQ(s.Idents("S"), QStringList({"Text", " Name ", ""}));
  EXPECT_EQ(s.ReadString("S", "", "?"), "v");
}

TEST_F(SectionTest, HeaderForms) {
  // Lines before the first header go to the empty section; a header without "]" names the empty
  // section; text after "]" is ignored; a header alone stores nothing.
  Put("Key=1\n[A]x\nK=2\n[Empty]\n[B\nL=3\n");
  TpxSection s(Path());
  EXPECT_EQ(s.SectionNames(), QStringList({"", "A"}));
  EXPECT_EQ(s.Idents(""), QStringList({"Key", "L"}));
  s.WriteFile();
  EXPECT_EQ(Get(), QByteArray("[]\r\nKey=1\r\nL=3\r\n[A]\r\nK=2\r\n"));
}

TEST_F(SectionTest, CommentsAndBlankLinesVanishAndLineEndsBecomeCrLf) {
  // LF-only and CR LF line ends are both read; the last line may lack its end.
  Put("; a comment\n\n[S]\r\n\r\n;K=no\r\nA=1\nB=2");
  TpxSection s(Path());
  s.WriteFile();
  EXPECT_EQ(Get(), QByteArray("[S]\r\nA=1\r\nB=2\r\n"));
}

TEST_F(SectionTest, RepeatedIdentKeepsItsLastValueAtTheEnd) {
  Put("[S]\r\nA=1\r\nB=2\r\na=3\r\n");
  TpxSection s(Path());
  EXPECT_EQ(s.Idents("S"), QStringList({"B", "a"}));
  EXPECT_EQ(s.ReadString("S", "A", ""), "3");
}

TEST_F(SectionTest, RewritingMovesTheKeyToTheEnd) {
  TpxSection s(Path());
  s.WriteString("S", "A", "1");
  s.WriteString("S", "B", "2");
  s.WriteString("S", "A", "1");
  s.WriteFile();
  EXPECT_EQ(Get(), QByteArray("[S]\r\nB=2\r\nA=1\r\n"));
}

TEST_F(SectionTest, UpdatingAnExistingFileKeepsEverythingElse) {
  Put("[Sequence]\r\nVersion=2\r\nName=x\r\nWarmUp=0\r\n[Cell(1,1)]\r\nCommand=6\r\n[Other]\r\nK=v\r\n");
  {
    TpxSection s(Path());
    s.WriteInteger("Sequence", "Version", 3);
    s.WriteString("Cell(1,1)", "Command", "6");
    s.WriteString("New", "A", "b");
    s.WriteFile();
  }
  EXPECT_EQ(Get(), QByteArray("[Sequence]\r\nName=x\r\nWarmUp=0\r\nVersion=3\r\n"
                              "[Cell(1,1)]\r\nCommand=6\r\n[Other]\r\nK=v\r\n[New]\r\nA=b\r\n"));
}

TEST_F(SectionTest, ReadingNamesTheSection) {
  TpxSection s(Path());  // no file: empty store
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.ReadInteger("Missing", "Key", 17), 17);
  EXPECT_FALSE(s.ValueExists("Missing", "Key"));
  EXPECT_TRUE(s.SectionExists("MISSING"));
  EXPECT_FALSE(s.SectionExists("Other"));  // looking does not name
  s.WriteFile();
  EXPECT_EQ(Get(), QByteArray("[Missing]\r\n"));
}

TEST_F(SectionTest, IntegersBytesAndBooleans) {
  Put("[S]\r\nI=-42\r\nH=$1F\r\nX=0x10\r\nBad=12a\r\nBig=99999999999\r\nE=\r\n"
      "B1=1\r\nB0=0\r\nT=True\r\nY=yes\r\nS1= 1\r\nN=256\r\nM=-1\r\nA=abc\r\nOK=255\r\n");
  TpxSection s(Path());
  EXPECT_EQ(s.ReadInteger("S", "I", 0), -42);
  EXPECT_EQ(s.ReadInteger("S", "H", 0), 31);
  EXPECT_EQ(s.ReadInteger("S", "X", 0), 16);
  EXPECT_EQ(s.ReadInteger("S", "Bad", 7), 7);
  EXPECT_EQ(s.ReadInteger("S", "Big", 7), 7);
  EXPECT_EQ(s.ReadInteger("S", "E", 7), 7);
  EXPECT_EQ(s.ReadInteger("S", "Absent", -3), -3);
  for (bool def : {false, true}) {
    EXPECT_TRUE(s.ReadBool("S", "B1", def));
    EXPECT_FALSE(s.ReadBool("S", "B0", def));
    EXPECT_EQ(s.ReadBool("S", "T", def), def);
    EXPECT_EQ(s.ReadBool("S", "Y", def), def);
    EXPECT_EQ(s.ReadBool("S", "S1", def), def);
    EXPECT_EQ(s.ReadBool("S", "Absent", def), def);
  }
  EXPECT_THROW(s.ReadByte("S", "N", 0), ERangeError);
  EXPECT_THROW(s.ReadByte("S", "M", 0), ERangeError);
  EXPECT_EQ(s.ReadByte("S", "A", 9), 9);
  EXPECT_EQ(s.ReadByte("S", "OK", 0), 255);
  EXPECT_EQ(s.ReadByte("S", "Absent", 200), 200);
  // Each value that is there and gave its default instead, in the order of the reads; absent
  // idents and numbers out of a byte's range (raised) are not among them.
  EXPECT_EQ(s.NotWholeNumbers,
            QStringList({"[S] Bad \"12a\" is not a whole number", "[S] Big \"99999999999\" is not a whole number",
                         "[S] E \"\" is not a whole number", "[S] A \"abc\" is not a whole number"}));

  s.WriteInteger("W", "I", -2147483647 - 1);
  s.WriteByte("W", "B", 255);
  s.WriteBool("W", "T", true);
  s.WriteBool("W", "F", false);
  EXPECT_EQ(s.ReadString("W", "I", ""), "-2147483648");
  EXPECT_EQ(s.ReadString("W", "B", ""), "255");
  EXPECT_EQ(s.ReadString("W", "T", ""), "1");
  EXPECT_EQ(s.ReadString("W", "F", ""), "0");
}

TEST_F(SectionTest, WritesTheAnsiCodePageAndReadsItBack) {
  const QString text = QString::fromUtf8("Ångström € µ");
  {
    TpxSection s(Path());
    s.WriteString(QString::fromUtf8("Größe"), "K", text);
    s.WriteFile();
  }
  EXPECT_EQ(Get(), QByteArray("[Gr\xF6\xDF" "e]\r\nK=\xC5ngstr\xF6m \x80 \xB5\r\n"));
  TpxSection s(Path());
  EXPECT_EQ(s.ReadString(QString::fromUtf8("GRÖSSE"), "k", ""), QString())
      << "only letter case is ignored, not spelling";
  EXPECT_EQ(s.ReadString(QString::fromUtf8("GRÖßE"), "k", ""), text);
}

TEST_F(SectionTest, LineBreaksInsideAValueCannotForgeLines) {
  {
    TpxSection s(Path());
    s.WriteString("S", "Comment", "one\r\n[Evil]\nKey=1");
    s.WriteFile();
  }
  TpxSection s(Path());
  EXPECT_EQ(s.SectionNames(), QStringList({"S"}));
  EXPECT_EQ(s.ReadString("S", "Comment", ""), "one  [Evil] Key=1");
}

TEST_F(SectionTest, WriteReplacesTheFileAtomically) {
  Put("[Old]\r\nK=1\r\n");
  TpxSection s(Path());
  s.WriteString("Old", "K", "2");
  s.WriteFile();
  EXPECT_EQ(Get(), QByteArray("[Old]\r\nK=2\r\n"));
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"test.seq"}));

  // A folder that does not exist: an input-output error, nothing created.
  TpxSection t(dir.filePath("nofolder/x.seq"));
  t.WriteString("A", "B", "C");
  EXPECT_THROW(t.WriteFile(), EInOutError);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("nofolder")));
}

TEST_F(SectionTest, ErasedSectionsGoInOnePassAndTheRestStayFound) {
  TpxSection s(Path("none.seq"));
  for (const char* name : {"Sequence", "Set1", "Cell(1,1)", "Keep", "set2", "Cell(2,1)"}) s.WriteString(name, "K", name);
  EXPECT_EQ(s.EraseSections([](const QString& n) { return n.startsWith("set", Qt::CaseInsensitive) || n.startsWith("Cell"); }), 4);
  EXPECT_EQ(s.SectionNames(), (QStringList{"Sequence", "Keep"}));
  EXPECT_EQ(s.ReadString("KEEP", "k", "?"), "Keep");
  EXPECT_FALSE(s.SectionExists("Set1"));
  s.EraseSection("sequence");
  s.WriteString("Set1", "K", "new");  // named anew, at the end
  EXPECT_EQ(s.SectionNames(), (QStringList{"Keep", "Set1"}));
  EXPECT_EQ(s.EraseSections([](const QString&) { return false; }), 0);
  EXPECT_EQ(s.ReadString("set1", "K", "?"), "new");
}

TEST_F(SectionTest, FailedWriteLeavesTheOldFile) {
  Put("[Old]\r\nK=1\r\n");
  TpxSection s(Path());
  s.WriteString("Old", "K", "2");
  s.WriteString("New", "Key", "a value that makes the file longer than the limit");
  {
    // The new text does not fit (a file size limit binds every user, root too).
    TFileSizeLimit limit(16);
    ASSERT_TRUE(limit.bOk);
    EXPECT_THROW(s.WriteFile(), EInOutError);
  }
  EXPECT_EQ(Get(), QByteArray("[Old]\r\nK=1\r\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"test.seq"}));
  // The store keeps its values: once there is room, the same write goes through.
  s.WriteFile();
  EXPECT_TRUE(Get().startsWith("[Old]\r\nK=2\r\n")) << Get().toStdString();
}

TEST_F(SectionTest, FailedRenameLeavesWhatWasThere) {
  // The name is taken by a folder by the time the store is written: the write fails, the folder
  // and its file stay, and no temporary file is left.
  Put("[A]\r\nB=C\r\n", "taken.seq");
  TpxSection s(Path("taken.seq"));
  QFile::remove(Path("taken.seq"));
  QDir(dir.path()).mkpath("taken.seq");
  Put("keep", "taken.seq/inner");
  EXPECT_THROW(s.WriteFile(), EInOutError);
  EXPECT_EQ(Get("taken.seq/inner"), QByteArray("keep"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(SectionTest, UnreadableFileIsAnInputOutputError) {
  QDir(dir.path()).mkdir("afolder.seq");
  EXPECT_THROW(TpxSection s(Path("afolder.seq")), EInOutError);
}

TEST_F(SectionTest, ReadingShowsAndAdvancesTheProgressBar) {
  TInstalledProgress installed;
  TRecordingProgress& bar = installed.Bar;
  QByteArray text = "[S]\r\n";
  for (int i = 1; i < 1000; ++i) text += "K" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
  Put(text);  // 1000 lines
  bar.SetPosition(70);
  TpxSection s(Path());
  EXPECT_EQ(bar.nShown, 1);
  EXPECT_EQ(bar.nHidden, 1);
  EXPECT_FALSE(bar.bVisible);
  EXPECT_EQ(bar.Position(), 40);  // 20 steps of 2: every 50th line
  EXPECT_EQ(bar.nEvents, 20);
  EXPECT_EQ(s.Idents("S").size(), 999);

  // Missing file: shown and hidden, nothing read.
  bar.SetPosition(10);
  TpxSection missing(Path("missing.seq"));
  EXPECT_EQ(bar.nShown, 2);
  EXPECT_EQ(bar.nHidden, 2);
  EXPECT_EQ(missing.Count(), 0);

  // Empty file: counted as one line (step 0, no overflow), nothing read, nothing advanced.
  Put("", "empty.seq");
  bar.SetPosition(10);
  TpxSection empty(Path("empty.seq"));
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.nHidden, 3);
}

TEST_F(SectionTest, EventsDuringAWriteMayChangeTheStore) {
  // A handler that runs while the file is written changes the store: the file holds the store as it
  // was when the write began, and nothing breaks.
  TpxSection s(Path());
  for (int i = 0; i < 20000; ++i) s.WriteInteger("S" + QString::number(i % 50), "K" + QString::number(i), i);
  class TMeddling : public TFileProgress {
  public:
    explicit TMeddling(TpxSection& store) : Store(store) {}
    void ProcessMessages() override {
      for (int i = 0; i < 100; ++i) Store.WriteString("S" + QString::number(i), "New", "x");
      ++nCalls;
    }
    TpxSection& Store;
    int nCalls = 0;
  } meddling(s);
  SetFileProgress(&meddling);
  s.WriteFile();
  SetFileProgress(nullptr);
  EXPECT_GT(meddling.nCalls, 1);
  TpxSection back(Path());
  EXPECT_EQ(back.Count(), 50);
  EXPECT_FALSE(back.ValueExists("S0", "New"));
  EXPECT_EQ(back.ReadInteger("S49", "K19999", 0), 19999);
}

TEST_F(SectionTest, AFileReadDuringAReadLeavesBothWhole) {
  // A handler that runs while a file is read reads another, larger file: each store holds its own
  // file, whole.
  {
    TpxSection a(Path("a.seq"));
    for (int i = 0; i < 20000; ++i) a.WriteInteger("A" + QString::number(i % 50), "K" + QString::number(i), i);
    a.WriteFile();
    TpxSection b(Path("b.seq"));
    for (int i = 0; i < 200000; ++i) b.WriteInteger("B" + QString::number(i % 50), "L" + QString::number(i), -i);
    b.WriteFile();
  }
  class TReading : public TFileProgress {
  public:
    explicit TReading(const QString& path) : sPath(path) {}
    void ProcessMessages() override {
      if (nCalls++ > 0) return;
      TpxSection other(sPath);
      nOther = other.Count();
      nLast = other.ReadInteger("B49", "L199999", 0);
    }
    QString sPath;
    int nCalls = 0, nOther = 0, nLast = 0;
  } reading(Path("b.seq"));
  SetFileProgress(&reading);
  TpxSection a(Path("a.seq"));
  SetFileProgress(nullptr);
  EXPECT_GT(reading.nCalls, 1);
  EXPECT_EQ(reading.nOther, 50);
  EXPECT_EQ(reading.nLast, -199999);
  EXPECT_EQ(a.Count(), 50);
  for (int i = 0; i < 20000; i += 997)
    EXPECT_EQ(a.ReadInteger("A" + QString::number(i % 50), "K" + QString::number(i), -1), i) << i;
  EXPECT_EQ(a.ReadInteger("A49", "K19999", -1), 19999);
}

TEST(FileProgress, StepSize) {
  TFileProgress bar;
  EXPECT_EQ(bar.GetStepSize(1000, 0.4f, true), 50);
  EXPECT_EQ(bar.Position(), 0);
  for (int i = 0; i < 20; ++i) bar.StepIt();
  EXPECT_EQ(bar.Position(), 40);
  // All of the remaining 60 (30 steps) over 600 items: one advance every 20 items.
  EXPECT_EQ(bar.GetStepSize(600, 1.0f, false), 20);
  // Halves go to the even neighbour: 25 x 2 / 100 / 0.4 = 1.25 -> 1; 75 -> 3.75 -> 4;
  // 5 x 2 / 100 / 0.2 = 0.5 -> 0.
  EXPECT_EQ(bar.GetStepSize(25, 0.4f, true), 1);
  EXPECT_EQ(bar.GetStepSize(75, 0.4f, true), 4);
  EXPECT_EQ(bar.GetStepSize(5, 0.25f, true), 0);
  EXPECT_EQ(bar.GetStepSize(25, 0.25f, true), 2);  // 2.0
  EXPECT_EQ(bar.GetStepSize(125, 0.25f, true), 10);
  EXPECT_EQ(bar.GetStepSize(75, 0.5f, true), 3);  // 3.0
  EXPECT_EQ(bar.GetStepSize(125, 1.0f, true), 2);  // 2.5 -> 2
  EXPECT_EQ(bar.GetStepSize(175, 1.0f, true), 4);  // 3.5 -> 4
  // Overflow: the product, the result, or nothing left of the bar.
  EXPECT_THROW(bar.GetStepSize(2000000000, 0.4f, true), EOverflow);
  EXPECT_THROW(bar.GetStepSize(1000000000, 0.001f, true), EOverflow);
  bar.SetPosition(100);
  EXPECT_THROW(bar.GetStepSize(10, 0.4f, false), EOverflow);
  // The bar stops at its maximum.
  bar.StepIt();
  EXPECT_EQ(bar.Position(), 100);
}

TEST_F(SectionTest, ManyCellsStayFast) {
  // A full grid of cells (100 x 100) with ten keys each, written and read back.
  {
    TpxSection s(Path());
    for (int c = 1; c <= 10000; ++c) s.WriteInteger("Cell Contents", QString::number(c), c);
    for (int c = 1; c <= 10000; ++c) {
      const QString sec = QString("Cell(%1,%2)").arg(c % 100 + 1).arg(c / 100 + 1);
      for (int k = 0; k < 10; ++k) s.WriteInteger(sec, "Key" + QString::number(k), k);
    }
    s.WriteFile();
  }
  TpxSection s(Path());
  EXPECT_EQ(s.Count(), 10001);
  EXPECT_EQ(s.ReadInteger("cell contents", "9999", 0), 9999);
  EXPECT_EQ(s.ReadInteger("cell(100,100)", "key9", 0), 9);
}

TEST_F(SectionTest, FloatsInTheGeneralFormOfTheUserLocale) {
  struct TCase {
    double fValue;
    const char* sDot;
  };
  const TCase cases[] = {
      {double(0.1f), "0.100000001490116"}, {5.0, "5"}, {0.0001220703125, "0.0001220703125"},
      {1.0 / 16384, "6.103515625E-5"}, {-2.5, "-2.5"}, {1e15, "1E15"}, {123456789012345.0, "123456789012345"},
      {0.0, "0"}};
  for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::German, QLocale::Germany)}) {
    TScopedUserLocale scopedLocale(locale);
    const bool comma = locale.decimalPoint() == ",";
    {
      TpxSection s(Path());
      for (size_t i = 0; i < std::size(cases); ++i)
        s.WriteFloat("F", "K" + QString::number(i), cases[i].fValue);
      s.WriteFile();
    }
    TpxSection s(Path());
    for (size_t i = 0; i < std::size(cases); ++i) {
      QString expected = QString::fromLatin1(cases[i].sDot);
      if (comma) expected.replace('.', ',');
      EXPECT_EQ(s.ReadString("F", "K" + QString::number(i), ""), expected);
      // 15 significant digits: a widened single comes back as the same single.
      const double back = s.ReadFloat("F", "K" + QString::number(i), -1);
      EXPECT_NEAR(back, cases[i].fValue, 1e-14 * std::max(1.0, std::abs(cases[i].fValue)));
      EXPECT_EQ(float(back), float(cases[i].fValue));
    }
    EXPECT_EQ(s.ReadFloat("F", "Absent", 7.5), 7.5);
    s.WriteString("F", "Bad", "1x");
    EXPECT_EQ(s.ReadFloat("F", "Bad", 7.5), 7.5);
  }
}

// A full disk: the write is an input-output error naming the system's reason, and the old file
// stays byte for byte, whether the disk has no room at all (a small sequence) or some room that
// the new text outgrows part-way (a large one).
TEST(SectionFullDisk, FailedWriteLeavesTheOldFileByteForByte) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  struct TCase {
    const char* name;
    int cells;
    qint64 leave;
  };
  for (const TCase& c : {TCase{"small file, no room", 20, 0}, TCase{"large file, some room", 900, 16384}}) {
    SCOPED_TRACE(c.name);
    const QString path = disk.Path("run.seq");
    QByteArray old = "[Sequence]\r\nVersion=3\r\n";
    for (int i = 1; i <= c.cells; ++i)
      old += "[Cell(" + QByteArray::number(i) + ",1)]\r\nCommand=14\r\nAn_Time=" + QByteArray::number(i) +
             "\r\nN2Flow=1\r\n";
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(old);
    }
    TpxSection store(path);
    for (int i = 1; i <= c.cells; ++i) store.WriteString("Cell(" + QString::number(i) + ",1)", "Text", "Pause");
    disk.Fill(c.leave);
    try {
      store.WriteFile();
      ADD_FAILURE() << "the write succeeded on a full disk";
    } catch (const EInOutError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << e.what();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(QDir(disk.Root()).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "run.seq"}));
    disk.Free();
  }
}

namespace {

// The store as its rules say, built naively and apart from it: sections in the order of their first
// naming, idents in the order of their last write, names matched through QString::toCaseFolded by
// a linear search, a file read line by line.
class TModelStore {
public:
  struct TSec {
    QString sName;
    QList<QPair<QString, QString>> Keys;
  };
  QList<TSec> Secs;

  int Index(const QString& name, bool create) {
    for (int i = 0; i < Secs.size(); ++i)
      if (Secs[i].sName.toCaseFolded() == name.toCaseFolded()) return i;
    if (!create) return -1;
    Secs.append(TSec{name, {}});
    return int(Secs.size()) - 1;
  }
  void Write(const QString& sec, const QString& ident, const QString& value) {
    TSec& s = Secs[Index(sec, true)];
    for (int k = 0; k < s.Keys.size(); ++k)
      if (s.Keys[k].first.toCaseFolded() == ident.toCaseFolded()) {
        s.Keys.removeAt(k);
        break;
      }
    s.Keys.append({ident, value});
  }
  std::optional<QString> Read(const QString& sec, const QString& ident) {
    const TSec& s = Secs[Index(sec, true)];
    for (const auto& [i, v] : s.Keys)
      if (i.toCaseFolded() == ident.toCaseFolded()) return v;
    return std::nullopt;
  }
  void Erase(const std::function<bool(const QString&)>& which) {
    Secs.removeIf([&](const TSec& s) { return which(s.sName); });
  }
  void Parse(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    QString section;
    for (int n = 0; n < lines.size(); ++n) {
      QByteArray raw = lines[n];
      if (n + 1 < lines.size() && raw.endsWith('\r')) raw.chop(1);  // a CR before its LF
      const QString line = FromAnsi(raw);
      if (line.isEmpty() || line.startsWith(u';')) continue;
      if (line.startsWith(u'[')) {
        section = line.indexOf(u']') < 0 ? QString() : line.mid(1, line.indexOf(u']') - 1);
        continue;
      }
      const qsizetype eq = line.indexOf(u'=');
      if (eq < 0) Write(section, QString(), line);
      else Write(section, line.left(eq), line.mid(eq + 1));
    }
  }
  QByteArray Text() const {
    QByteArray out;
    const auto line = [&](const QString& l) {
      QByteArray b = ToAnsi(l);
      b.replace('\r', ' ').replace('\n', ' ');
      out += b + "\r\n";
    };
    for (const TSec& s : Secs) {
      line("[" + s.sName + "]");
      for (const auto& [i, v] : s.Keys) line(i + "=" + v);
    }
    return out;
  }
};

// What a file as `text`, read with the sections `leaveOut` names left out and written again, must
// hold: what the model gives with those sections erased, and `expected`.
void ExpectWrittenAsTheModel(const QByteArray& written, const QByteArray& text,
                             const std::function<bool(QStringView)>& leaveOut, const QByteArray& expected) {
  TModelStore model;
  model.Parse(text);
  model.Erase([&](const QString& n) { return leaveOut(n.toCaseFolded()); });
  EXPECT_EQ(written, model.Text());
  EXPECT_EQ(written, expected);
}

}  // namespace

// Random work on the store and on the model side by side: writes, reads (which name sections),
// erasures, files read into it and written out; names that differ in letter case only, non-ASCII
// names, many keys (the index grows and loses entries). Every step the two agree, every file
// written is the model's text byte for byte.
TEST_F(SectionTest, AgreesWithTheRulesUnderRandomWork) {
  std::mt19937 random(40);
  const auto pick = [&](const QStringList& from) { return from[int(random() % unsigned(from.size()))]; };
  const QStringList sections = {"Sequence", "SEQUENCE", "sequence", "Cell(1,1)", "CELL(1,1)", QString::fromUtf8("Größe"),
                                QString::fromUtf8("GRÖßE"), "", "Set Contents", "x", QString::fromUtf8("Ωmega"),
                                QString::fromUtf8("ωMEGA")};
  QStringList idents = {"Version", "VERSION", "a", "A", "", QString::fromUtf8("Größe"), QString::fromUtf8("GRÖSSE"),
                        "Text", "N2Flow", QString::fromUtf8("ÄÖÜ"), QString::fromUtf8("äöü")};
  for (int i = 0; i < 60; ++i) idents << "K" + QString::number(i) << "k" + QString::number(i);
  const QStringList values = {"1", "", "a=b", " x ", QString::fromUtf8("Ångström € µ"), "line\r\nbreak", "0"};
  const QStringList fileLines = {"[Sequence]", "[cell(1,1)]", QString::fromUtf8("[größe]"), "[Open", "; comment", "",
                                 "A=1", "a=2", "no equals", "=v", " B = x ", "Text=a=b", "[]", "K7=seven",
                                 QString::fromUtf8("ÄÖÜ=umlaut"), "[Set Contents]"};
  TpxSection store(Path("none.seq"));
  TModelStore model;
  for (int step = 0; step < 4000; ++step) {
    const unsigned op = random() % 100;
    SCOPED_TRACE(step);
    if (op < 65) {
      const QString sec = pick(sections), ident = pick(idents), value = pick(values);
      store.WriteString(sec, ident, value);
      model.Write(sec, ident, value);
    } else if (op < 92) {
      const QString sec = pick(sections), ident = pick(idents);
      const std::optional<QString> expected = model.Read(sec, ident);
      ASSERT_EQ(store.ReadString(sec, ident, "<absent>"), expected.value_or("<absent>"))
          << sec.toStdString() << " " << ident.toStdString();
    } else if (op < 96) {
      const QString sec = pick(sections);
      store.EraseSection(sec);
      model.Erase([&](const QString& n) { return n.toCaseFolded() == sec.toCaseFolded(); });
    } else if (op < 98) {
      QByteArray text;
      const int lines = int(random() % 12);
      for (int l = 0; l < lines; ++l) text += ToAnsi(pick(fileLines)) + (random() % 3 ? "\r\n" : "\n");
      if (random() % 2) text += ToAnsi(pick(fileLines));  // a last line without its end
      Put(text, "in.seq");
      TpxSection in(Path("in.seq"));
      TModelStore inModel;
      inModel.Parse(text);
      ASSERT_EQ(in.SectionNames(), QStringList([&] {
                  QStringList n;
                  for (const auto& s : inModel.Secs) n << s.sName;
                  return n;
                }()));
      in.WriteFile();
      ASSERT_EQ(Get("in.seq"), inModel.Text()) << text.toStdString();
    } else {
      store.WriteFile();
      ASSERT_EQ(Get("none.seq"), model.Text());
    }
    ASSERT_EQ(store.Count(), model.Secs.size());
    if (step % 100 == 0)  // every key of the model is found, with its value
      for (const auto& sec : model.Secs)
        for (const auto& [ident, value] : sec.Keys) {
          ASSERT_TRUE(store.ValueExists(sec.sName, ident)) << sec.sName.toStdString() << " " << ident.toStdString();
          ASSERT_EQ(store.ReadString(sec.sName, ident, "<absent>"), value);
        }
  }
  for (const auto& s : model.Secs) {
    QStringList names;
    for (const auto& k : s.Keys) names << k.first;
    EXPECT_EQ(store.Idents(s.sName), names) << s.sName.toStdString();
  }
}

// A store read leaving sections out is the store read whole with those sections erased, whatever
// the letter case of their headers and wherever their lines lie.
TEST_F(SectionTest, ReadingWithSectionsLeftOutIsReadingAndErasing) {
  const QByteArray text =
      "top=1\r\n[Keep]\r\nA=1\r\n[Cell(1,1)]\r\nCommand=14\r\n[CELL(1,1)]\r\nAn_Time=5\r\n[cell(2,1)]\r\n"
      "\r\n; gone\r\n[keep]\r\nB=2\r\n[Cell(3,1)]\r\n[Open\r\nC=3\r\n[Cell(4,1)]\r\nD=4\r\n[Gr\xD6\xDF" "E]\r\n"
      "E=5\r\n[Cell(1,1)]\r\nF=6\r\n[Keep]\r\nA=7";
  Put(text);
  const auto leaveOut = [](QStringView folded) {
    return folded.startsWith(u"cell(") || folded == QString::fromUtf8("größe");
  };
  TpxSection left(Path(), leaveOut);
  left.WriteFile();
  ExpectWrittenAsTheModel(Get(), text, leaveOut,
                          QByteArray("[]\r\ntop=1\r\nC=3\r\n[Keep]\r\nB=2\r\nA=7\r\n"));
}

// Names that differ only where the index lumps characters together (an ASCII letter's two cases
// share one hash, and so do a few other pairs), and names that are only equal once folded: the
// store tells them apart by its rules, in a small section and in one of many keys, written or
// read from a file.
TEST_F(SectionTest, NamesAlikeToTheIndexStayApart) {
  const QString kelvin = QString::fromUtf8("\u212Aey");  // KELVIN SIGN, which folds to "k"
  struct TCase {
    QString first, second;
    bool same;
  } cases[] = {
      {"A@", "A`", false},       {"[x", "{x", false},        {"x]", "x}", false},
      {"^", "~", false},         {"_a", "\x7F" "a", false},   {"K\x10", "K0", false},
      {"Key", "kEY", true},      {kelvin, "KEY", true},      {"abcdefgh1", "ABCDEFGH1", true},
      {"abcdefgh1", "abcdefgh2", false}, {"", "", true},
  };
  for (const TCase& c : cases)
    for (const int others : {0, 100}) {
      SCOPED_TRACE(c.first.toStdString() + " / " + c.second.toStdString() + " beside " + std::to_string(others));
      TpxSection s(Path("none.seq"));
      for (int i = 0; i < others; ++i) s.WriteInteger("S", "Other" + QString::number(i), i);
      s.WriteString("S", c.first, "1");
      EXPECT_EQ(s.ReadString("S", c.second, "absent"), c.same ? "1" : "absent");
      s.WriteString("S", c.second, "2");
      EXPECT_EQ(s.ReadString("S", c.first, "absent"), c.same ? "2" : "1");
      EXPECT_EQ(s.Idents("S").size(), others + (c.same ? 1 : 2));
      if (c.first == kelvin) continue;  // (the code page cannot hold it)
      QByteArray text = "[S]\r\n";
      for (int i = 0; i < others; ++i) text += "Other" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
      Put(text + ToAnsi(c.first) + "=1\r\n");
      TpxSection read(Path());
      EXPECT_EQ(read.ReadString("S", c.second, "absent"), c.same ? "1" : "absent");
    }
}

// Sections left out leave the rest as a whole read gives it: the line numbers of headers without
// their "]", a "[" inside a value, a header right after a left-out part, text of the code page.
TEST_F(SectionTest, LeavingOutKeepsLineNumbersAndTheText) {
  const QByteArray text =
      "[Cell(1,1)]\r\nText=a [b]\r\n[not a header\r\nK=1\r\n[Keep]\r\nA=x[y\r\n[Cell(2,1)]\r\n\r\n;c\r\n"
      "B=2\n[Open\r\nC=3\r\n[Cell(3,1)]\r\n[Cell(3,2)\r\nD=4\r\n[Gr\xFC\xDF" "e]\r\nE=\x80\r\n[Cell(4,1)]";
  Put(text);
  const auto leaveOut = [](QStringView folded) { return folded.startsWith(u"cell("); };
  TpxSection whole(Path());
  TpxSection left(Path(), leaveOut);
  // The same headers are named, with the same line numbers, as in a whole read.
  EXPECT_EQ(left.UnclosedHeaders, whole.UnclosedHeaders);
  EXPECT_EQ(whole.UnclosedHeaders.size(), 3);
  left.WriteFile();
  ExpectWrittenAsTheModel(Get(), text, leaveOut,
                          QByteArray("[]\r\nK=1\r\nC=3\r\nD=4\r\n[Keep]\r\nA=x[y\r\n[Gr\xFC\xDF" "e]\r\nE=\x80\r\n"));
}

// Long header names are left out by their folded text, every letter of them: beyond the
// sixteenth, in names of up to 64 characters and beyond, A to Z folded and the characters beside
// them ("@", "[") not.
TEST_F(SectionTest, LongNamesAreLeftOutByAllOfTheirText) {
  const QString prefix = "Seventeen chars, ";
  const QString names[] = {prefix + "Z", prefix + "@", prefix + "AZ09 " + QString(31, 'Q'), prefix + QString(47, 'Q'),
                           prefix + QString(48, 'Q'), prefix + "[x", "Ninth is " + QString(QChar(0xC4)),
                           prefix + QString(QChar(0xC4)) + "b"};
  QByteArray text;
  for (const QString& name : names) text += "[" + name.toLatin1() + "]\r\nK=" + QByteArray::number(name.size()) + "\r\n";
  Put(text);
  const auto leaveOut = [](QStringView folded) {
    return folded.endsWith(u"z") || folded.endsWith(QString(40, 'q')) || folded.contains(u"az09") ||
           folded.contains(QChar(0xE4));  // a small a umlaut, the capital's fold
  };
  TpxSection left(Path(), leaveOut);
  left.WriteFile();
  ExpectWrittenAsTheModel(Get(), text, leaveOut,
                          QByteArray("[Seventeen chars, @]\r\nK=18\r\n[Seventeen chars, [x]\r\nK=19\r\n"));
}

// A FIFO, a sparse file of 64 GB or a link to /dev/zero under a sequence's name: the store is
// refused at once with an input-output error naming the file (no wait for a writer, nothing
// read into memory).
TEST(SectionStoreSpecialFiles, AFileThatIsNoSequenceIsRefusedAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("planted.SEQ");
  for (TSpecialFile kind : {TSpecialFile::sfFifo, TSpecialFile::sfSparse, TSpecialFile::sfDevZero}) {
    ASSERT_TRUE(PlantSpecialFile(path, kind));
    TFifoRelease release({path}, 10000);
    QString what;
    try {
      TpxSection s(path);
    } catch (const EInOutError& e) {
      what = QString::fromUtf8(e.what());
    }
    EXPECT_FALSE(release.Fired()) << SpecialFileName(kind) << ": the read waited for a writer";
    EXPECT_TRUE(what.contains(path)) << SpecialFileName(kind) << ": " << what.toStdString();
  }
}
