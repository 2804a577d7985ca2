// The measurement sequence: the set options' intervals; its file written and read back byte for
// byte (locales, older layouts, sections of other programs kept, bounded and broken files); the
// walking order of cells and positions; the time estimate with the X-ray tube and lamps; the
// checks against a reader's configuration and the attachments its cells select.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <tuple>
#include <vector>

#include "model/cells/cell_test_support.h"
#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/preheat.h"
#include "model/store/section.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_setup.h"
#include "model/cells/tl.h"
#include "model/cells/basic.h"
#include "model/cells/userdef.h"
#include "support/test_support.h"

namespace {

// Exercises TpxSeqClass, a grid of cells addressed by run and set, where a set's options select
// the positions its cells visit. Set, Pause and XRay build contents that are moved into the grid,
// TSeqFile pairs a sequence with a file in a temporary directory, and Walk steps with First, EoF
// and NextSample. The tests follow a grid through writing and reading, walking, the time estimate
// and the checks against a reader's configuration. That configuration is shared by the whole
// process, so it is installed for a scope and cleared again.
std::unique_ptr<TpxSetOptions> Set(const QString& interval, const QString& name = QString()) {
  auto s = std::make_unique<TpxSetOptions>();
  s->SampleInterval = interval;
  s->Name = name;
  EXPECT_EQ(s->GetInterval(interval, true), QString());
  return s;
}

// The name carries the seconds so that tests can find a cell in the written file: Pause(7) gives
// "Text=Pause 7".
std::unique_ptr<TpxCO> Pause(float seconds) {
  auto p = std::make_unique<TpxPause>();
  p->An_Time = seconds;
  p->Name = "Pause " + QString::number(seconds);
  return p;
}

// Type 2 is the irradiation whose tube the time estimate switches on and off. Cells that share the
// last two arguments have equal settings, which is what lets the tube stay on between them.
std::unique_ptr<TpxIrrad> XRay(float t, float anTemp, float anTime) {
  auto x = std::make_unique<TpxIrrad>();
  x->SetIrrType(2);
  x->Irr_Time = t;
  x->An_Temp = anTemp;
  x->An_Time = anTime;
  return x;
}

// A configuration for the checks, installed for the length of a test.
TSequenceSetup gSetup;
// Instances must not overlap: they share gSetup, and the first destructor to run removes the
// source for the other as well. The tests therefore put them one after another in separate blocks.
class TScopedSetup {
public:
  explicit TScopedSetup(const TSequenceSetup& s) {
    gSetup = s;
    // The lambda captures nothing and reads the global, so it does not depend on the lifetime of
    // the argument s.
    SetSequenceSetupSource([] { return gSetup; });
  }
  ~TScopedSetup() { SetSequenceSetupSource(nullptr); }
};

// Dir is declared before Seq, so it is built first and destroyed last: the directory outlives the
// sequence that points into it.
struct TSeqFile {
  TSeqFile() { Seq.SEQFile = Dir.filePath("test.seq"); }
  QTemporaryDir Dir;
  TpxSeqClass Seq;
};

using TVisit = std::tuple<int, int, int>;  // run, set, position
std::vector<TVisit> Walk(TpxSeqClass& seq) {
  std::vector<TVisit> out;
  seq.First();
  // The cap of 1000 visits turns a walk that does not end into a failed comparison instead of a
  // test that hangs.
  while (!seq.EoF() && out.size() < 1000) {
    out.emplace_back(seq.CurrentRun(), seq.CurrentSet(), seq.CurrentSample());
    seq.NextSample();
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(SetOptions, IntervalMessagesAndSelection) {
  // An empty error means the text is valid. The selected column is compared for those cases alone;
  // for the others it is just left empty.
  struct TCase {
    const char* text;
    const char* error;
    std::vector<int> selected;
  } cases[] = {
      {"1-3,5", "", {1, 2, 3, 5}},
      {" 1 - 3 , 5 ", "", {1, 2, 3, 5}},
      {"", "", {}},
      {"48", "", {48}},
      {"1,", "", {1}},
      {"5,3", "values should be ascending. 3 is less than 5", {}},
      {"3,3", "values should be ascending. 3 is less than 3", {}},
      {"5-3", "An interval is Low-High. Not 5-3", {}},
      {"4-4", "values should be ascending. 4 is not greater than 4", {}},
      {"0", "Sample numbers must lie in the range from 1 to 48.", {}},
      {"49", "Sample numbers must lie in the range from 1 to 48.", {}},
      {"99999999999999", "Sample numbers must lie in the range from 1 to 48.", {}},
      {"3-", "value out of range or value expected", {}},
      {"3-60", "value out of range or value expected", {}},
      {"2x7", "Unexpected value: x", {}},
      {"1-3x", "Unexpected value: x", {}},
      {"1-3,2", "values should be ascending. 2 is less than 3", {}},
  };
  for (const TCase& c : cases) {
    TpxSetOptions s;
    // The first call merely checks the text: it returns the message but must leave the selection
    // empty, even for a valid interval.
    EXPECT_EQ(s.GetInterval(c.text, false), QString(c.error)) << c.text;
    EXPECT_EQ(s.Count(), 0) << "without bDoIt nothing is selected: " << c.text;
    if (QString(c.error).isEmpty()) {
      // The second call applies the interval. SampleSet is indexed by the position itself, from 1
      // to 48, so "1-3,5" sets the entries 1, 2, 3 and 5.
      s.GetInterval(c.text, true);
      std::vector<int> got;
      for (int p = 1; p <= 48; ++p)
        if (s.SampleSet[size_t(p)]) got.push_back(p);
      EXPECT_EQ(got, c.selected) << c.text;
    }
  }
}

// The first part, 1-3, is valid by itself, but the 2 after it breaks the ascending order, so not
// even 1 to 3 may be selected. The text is still kept as it was read.
TEST(SetOptions, ReadingABadIntervalSelectsNothing) {
  TStoreFile f("[Set1]\r\nSampleInterval=1-3,2\r\n[Set2]\r\nSampleInterval=2-4\r\n");
  TpxSetOptions bad, good;
  bad.TFRead(*f, "Set1");
  good.TFRead(*f, "Set2");
  EXPECT_EQ(bad.SampleInterval, "1-3,2");
  EXPECT_EQ(bad.Count(), 0);
  EXPECT_EQ(good.Count(), 3);
  EXPECT_TRUE(good.SampleSet[2] && good.SampleSet[4] && !good.SampleSet[5]);
}

// ---------------------------------------------------------------------------------------------

TEST(SeqFile, WriteReadWriteGivesIdenticalBytes) {
  // The lambda is called on the spot to fill in the setup. The dead times come from this
  // configuration, not from the sequence, and show up in the file as the DT keys checked below.
  TScopedSetup setup([] {
    TSequenceSetup s;
    s.bDTCorrection = true;
    s.fDeadTime[1] = 2.5e-8f;
    s.fDeadTime[2] = 1e-7f;
    return s;
  }());
  TSeqFile f;
  f.Seq.SeqOptions->Name = "Quartz SAR";
  f.Seq.SeqOptions->SampleNames[3].SetText("Disc three");
  f.Seq.SetSetOptions(1, Set("1-4", "first"));
  // Set 7 leaves a gap after set 1, while the list in the file counts on without one: 1=Set1,
  // 2=Set7.
  f.Seq.SetSetOptions(7, Set("10,12", "second"));
  f.Seq.SetCell(1, 1, Pause(20));
  auto osl = std::make_unique<TpxOSL>();
  osl->Name = "OSL";
  osl->Temperature = 125;
  f.Seq.SetCell(2, 1, std::move(osl));
  f.Seq.SetCell(1, 7, XRay(30, 20, 0));
  f.Seq.Changed = true;
  f.Seq.WriteToFile();
  // Writing clears the flag that marks unsaved changes.
  EXPECT_FALSE(f.Seq.Changed);
  const QByteArray first = ReadAll(f.Seq.SEQFile);
  // The exact bytes are pinned, with the order of the keys, the CR LF line ends and the blank in
  // front of the dead times.
  EXPECT_TRUE(first.startsWith("[Sequence]\r\nVersion=3\r\nName=Quartz SAR\r\nWarmUp="));
  EXPECT_TRUE(first.contains("DTcorrUsed=1\r\nDT1used= 2.50E-008\r\nDT2used= 1.00E-007\r\n"));
  EXPECT_TRUE(first.contains("[Set Contents]\r\n1=Set1\r\n2=Set7\r\n[Set1]\r\nCommand=2\r\n"
                             "Text=first\r\nSampleInterval=1-4\r\n"));
  EXPECT_TRUE(first.contains("[Cell Contents]\r\n1=Cell(1,1)\r\n2=Cell(2,1)\r\n3=Cell(1,7)\r\n"
                             "Number of Cells=3\r\n"));
  EXPECT_TRUE(first.contains("[Cell(2,1)]\r\nCommand=7\r\nText=OSL\r\n"));

  TpxSeqClass back;
  back.SEQFile = f.Seq.SEQFile;
  ASSERT_TRUE(back.ReadFromFile());
  EXPECT_EQ(back.SeqOptions->Name, "Quartz SAR");
  EXPECT_EQ(back.SeqOptions->SampleNames[3].Text(), "Disc three");
  ASSERT_TRUE(back.SetOptions(7));
  EXPECT_EQ(back.SetOptions(7)->Name, "second");
  EXPECT_EQ(back.NumberOfSamplesInSet(7), 2);
  ASSERT_TRUE(back.Cell(2, 1));
  // The command number in the section is the cell's ID, 7 for OSL. It is checked before the cast
  // below relies on the type.
  EXPECT_EQ(back.Cell(2, 1)->ID, 7);
  EXPECT_EQ(static_cast<TpxOSL*>(back.Cell(2, 1))->Temperature, 125.0f);
  EXPECT_EQ(back.Cell(1, 7)->ID, 10);
  // Each cell counts once per position of its set: runs 1 and 2 of set 1 at four positions, and
  // run 1 of set 7 at two.
  EXPECT_EQ(back.NumberOfCellOperations(), 4 + 4 + 2);
  // Written by the object that was read, over the same path, so a value lost or reformatted on the
  // way in shows as a byte difference.
  back.WriteToFile();
  EXPECT_EQ(ReadAll(f.Seq.SEQFile), first);
}

// A sequence file keeps the user's decimal separator: a comma locale writes and reads commas.
TEST(SeqFile, ACommaLocaleWritesAndReadsCommas) {
  // Declared first so that the locale covers the writing, the reading and the second writing, and
  // is the last to be taken down.
  TScopedUserLocale comma(CommaLocale());
  TScopedSetup setup([] {
    TSequenceSetup s;
    s.bDTCorrection = true;
    s.fDeadTime[1] = 2.5e-8f;
    s.fDeadTime[2] = 1e-7f;
    return s;
  }());
  TSeqFile f;
  auto osl = std::make_unique<TpxOSL>();
  osl->Name = "OSL";
  osl->PhTime = 12.5f;
  // Set 1 has no options here; its cell is written and read back all the same.
  f.Seq.SetCell(2, 1, std::move(osl));
  f.Seq.Changed = true;
  f.Seq.WriteToFile();
  const QByteArray written = ReadAll(f.Seq.SEQFile);
  // The exponent keeps three digits and the number its leading blank; just the separator changes
  // with the locale.
  EXPECT_TRUE(written.contains("DTcorrUsed=1\r\nDT1used= 2,50E-008\r\nDT2used= 1,00E-007\r\n"))
      << written.toStdString();
  EXPECT_TRUE(written.contains("\r\nPhTime=12,5\r\n")) << written.toStdString();

  TpxSeqClass back;
  back.SEQFile = f.Seq.SEQFile;
  ASSERT_TRUE(back.ReadFromFile());
  ASSERT_TRUE(back.Cell(2, 1));
  // 12.5 is exact in a float. Reading "12,5" up to the comma would give 12 and fail here.
  EXPECT_EQ(static_cast<TpxOSL*>(back.Cell(2, 1))->PhTime, 12.5f);
  back.WriteToFile();
  EXPECT_EQ(ReadAll(f.Seq.SEQFile), written);
}

TEST(SeqFile, OlderLayoutWithoutListsReadsTheSameGrid) {
  TSeqFile f;
  f.Seq.SetSetOptions(2, Set("1-2", "a"));
  f.Seq.SetSetOptions(5, Set("7", "b"));
  f.Seq.SetCell(1, 2, Pause(5));
  f.Seq.SetCell(3, 5, Pause(6));
  // Run 100 with nothing after run 3 checks that a reader without the lists does not stop at the
  // first gap.
  f.Seq.SetCell(100, 2, Pause(7));
  f.Seq.WriteToFile();
  // The same file without the two lists.
  QByteArray text = ReadAll(f.Seq.SEQFile);
  // Cuts one section out of the text, from its header to the next one. The 2 takes the CR LF in
  // front of the next header along, so that header moves to where the removed one began; if no
  // header follows, the rest of the text goes.
  const auto drop = [&](const QByteArray& header) {
    const qsizetype from = text.indexOf(header);
    ASSERT_GE(from, 0);
    const qsizetype to = text.indexOf("\r\n[", from + 1);
    text.remove(from, to < 0 ? text.size() - from : to + 2 - from);
  };
  drop("[Set Contents]");
  drop("[Cell Contents]");
  const QString old = f.Dir.filePath("old.seq");
  WriteAll(old, text);
  TpxSeqClass a, b;
  a.SEQFile = f.Seq.SEQFile;
  b.SEQFile = old;
  ASSERT_TRUE(a.ReadFromFile());
  ASSERT_TRUE(b.ReadFromFile());
  for (int s = 1; s <= 100; ++s) {
    EXPECT_EQ(!a.SetOptions(s), !b.SetOptions(s)) << s;
    if (a.SetOptions(s)) {
      EXPECT_EQ(a.SetOptions(s)->Name, b.SetOptions(s)->Name);
      EXPECT_EQ(a.SetOptions(s)->SampleSet, b.SetOptions(s)->SampleSet);
    }
    for (int r = 1; r <= 100; ++r) {
      // Stops the test when just one side has the cell, since the lines below use both. The cast
      // holds because the grid was filled with pauses alone.
      ASSERT_EQ(!a.Cell(r, s), !b.Cell(r, s)) << r << "," << s;
      if (a.Cell(r, s)) {
        EXPECT_EQ(static_cast<TpxPause*>(a.Cell(r, s))->An_Time,
                  static_cast<TpxPause*>(b.Cell(r, s))->An_Time);
      }
    }
  }
  EXPECT_TRUE(b.Cell(100, 2));
}

TEST(SeqFile, ShrinkingLeavesNoOldCellsOrSetsAndKeepsForeignSections) {
  TSeqFile f;
  for (int s = 1; s <= 3; ++s) f.Seq.SetSetOptions(s, Set("1"));
  for (int r = 1; r <= 3; ++r)
    for (int s = 1; s <= 3; ++s) f.Seq.SetCell(r, s, Pause(float(r * 10 + s)));
  // Nine cells and three sets are now on disk; the second write has to remove those that the
  // smaller grid no longer has.
  f.Seq.WriteToFile();
  // Something of another program in the same file.
  TpxSection extra(f.Seq.SEQFile);
  extra.WriteString("Editor", "Window", "max");
  // A foreign key inside the sequence's own section, not just a foreign section, has to survive
  // the next write.
  extra.WriteString("Sequence", "Owner", "lab");
  extra.WriteFile();

  // Empties the grid in memory. The file still holds the old cells until the next write.
  f.Seq.ClearGrid();
  f.Seq.SetSetOptions(1, Set("2"));
  f.Seq.SetCell(1, 1, Pause(99));
  f.Seq.WriteToFile();

  const QByteArray text = ReadAll(f.Seq.SEQFile);
  EXPECT_FALSE(text.contains("[Cell(2,2)]"));
  EXPECT_FALSE(text.contains("[Set3]"));
  EXPECT_TRUE(text.contains("[Editor]\r\nWindow=max\r\n"));
  EXPECT_TRUE(text.contains("Owner=lab\r\n"));
  TpxSeqClass back;
  back.SEQFile = f.Seq.SEQFile;
  ASSERT_TRUE(back.ReadFromFile());
  // One cell at the single position 2 gives one operation, so nothing of the old grid has been
  // read back.
  EXPECT_EQ(back.NumberOfCellOperations(), 1);
  EXPECT_FALSE(back.SetOptions(2));
  EXPECT_FALSE(back.Cell(3, 3));
}

// A sequence written over the file it wrote last, unchanged since, gives the same bytes; every
// change another program made to the file in between is kept by the next write, however fast it
// comes (the same size, the same file, within the clock's tick).
TEST(SeqFile, WritingAgainKeepsWhatAnotherProgramChangedSince) {
  struct TCase {
    const char* what;
    std::function<void(const QString&)> change;
    // An empty list means that nothing foreign is expected, which is the case of the removed file.
    std::vector<const char*> kept;  // in the file after the next write
  };
  // Overwrites bytes without changing the size of the file, so from and to must be equally long.
  // The change cannot be noticed by the size.
  const auto inPlace = [](const QString& path, const QByteArray& from, const QByteArray& to) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qsizetype at = f.readAll().indexOf(from);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(to), to.size());
  };
  const TCase cases[] = {
      {"a value of another program's, the same size, in place",
       [&](const QString& p) { inPlace(p, "Window=max", "Window=min"); },
       {"[Editor]\r\nWindow=min\r\n"}},
      {"a section appended at the end",
       [](const QString& p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::Append));
         f.write("[Notes]\r\na=1\r\n");
       },
       {"[Editor]\r\nWindow=max\r\n", "[Notes]\r\na=1\r\n"}},
      {"the file replaced by another program",
       [](const QString& p) {
         TpxSection other(p);
         // This goes through the same section class, which writes the file as a whole, in contrast
         // to the two cases above that touch it directly.
         other.WriteString("Editor", "Window", "min");
         other.WriteString("Sequence", "Owner", "lab");
         other.WriteFile();
       },
       {"[Editor]\r\nWindow=min\r\n", "Owner=lab\r\n"}},
      {"the file cut short after its other sections",
       [](const QString& p) {
         const QByteArray text = ReadAll(p);
         // Keeps what stands before the set list, so the sequence's own sets and cells are gone
         // from the file and have to come from memory at the next write.
         WriteAll(p, text.left(text.indexOf("[Set Contents]")) + "[Notes]\r\nb=2\r\n");
       },
       {"[Editor]\r\nWindow=max\r\n", "[Notes]\r\nb=2\r\n"}},
      {"the file removed", [](const QString& p) { QFile::remove(p); }, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSeqFile f;
    // The foreign section is there before the first write, so each case starts with something to
    // keep.
    WriteAll(f.Seq.SEQFile, "[Editor]\r\nWindow=max\r\n");
    f.Seq.SetSetOptions(1, Set("1"));
    for (int r = 1; r <= 3; ++r) f.Seq.SetCell(r, 1, Pause(float(r)));
    f.Seq.WriteToFile();
    const QByteArray first = ReadAll(f.Seq.SEQFile);
    f.Seq.WriteToFile();
    // The baseline: without a change from outside, a second write leaves the bytes alone. If that
    // failed, the checks after the change would prove nothing.
    ASSERT_EQ(ReadAll(f.Seq.SEQFile), first) << "written over itself";
    c.change(f.Seq.SEQFile);
    // A change of the sequence's own as well, so the next write has to combine both sides.
    f.Seq.SetCell(2, 1, Pause(7));
    f.Seq.WriteToFile();
    const QByteArray text = ReadAll(f.Seq.SEQFile);
    for (const char* k : c.kept) EXPECT_TRUE(text.contains(k)) << k << " not in\n" << text.toStdString();
    EXPECT_TRUE(text.contains("Text=Pause 7\r\n")) << text.toStdString();
    // The section must not be doubled by the merge. After the file was removed the count is 0:
    // foreign sections come from the file and are not brought back from memory.
    EXPECT_EQ(text.count("[Editor]"), c.kept.empty() ? 0 : 1);
    TpxSeqClass back;
    back.SEQFile = f.Seq.SEQFile;
    ASSERT_TRUE(back.ReadFromFile());
    // Three cells at one position, whatever was done to the file in between.
    EXPECT_EQ(back.NumberOfCellOperations(), 3);
  }
}

TEST(SeqFile, ReadingIsBoundedByTheNumberOfCells) {
  TSeqFile f;
  // The list names two cells and both sections exist, but the count says 1, so the second one is
  // not read.
  WriteAll(f.Seq.SEQFile,
           "[Sequence]\r\nVersion=2\r\n[Set Contents]\r\n1=Set1\r\n[Set1]\r\nCommand=2\r\n"
           "SampleInterval=1\r\n[Cell Contents]\r\n1=Cell(1,1)\r\n2=Cell(2,1)\r\n"
           "Number of Cells=1\r\n[Cell(1,1)]\r\nCommand=14\r\nAn_Time=5\r\n[Cell(2,1)]\r\n"
           "Command=14\r\nAn_Time=6\r\n");
  ASSERT_TRUE(f.Seq.ReadFromFile());
  EXPECT_TRUE(f.Seq.Cell(1, 1));
  EXPECT_FALSE(f.Seq.Cell(2, 1));
}

TEST(SeqFile, NamesOutOfRangeAreSkippedWithOneMessage) {
  // Takes the messages instead of a user and has to exist before the read that causes them.
  TScriptedPrompter prompter;
  TSeqFile f;
  // Valid and invalid names are mixed: numbers start at 1 and end at 100, and Setx has none.
  // Cell(2,1) has a valid name but an unknown kind.
  WriteAll(f.Seq.SEQFile,
           "[Sequence]\r\nVersion=3\r\n[Set Contents]\r\n1=Set0\r\n2=Set101\r\n3=Set1\r\n"
           "4=Setx\r\n[Set0]\r\nCommand=2\r\n[Set101]\r\nCommand=2\r\n[Set1]\r\nCommand=2\r\n"
           "SampleInterval=1-2\r\n[Cell Contents]\r\n1=Cell(0,1)\r\n2=Cell(1,101)\r\n"
           "3=Cell(1,1)\r\n4=Cell(1000,1)\r\n5=Cell(2,1)\r\nNumber of Cells=5\r\n"
           "[Cell(0,1)]\r\nCommand=14\r\n[Cell(1,101)]\r\nCommand=14\r\n[Cell(1,1)]\r\n"
           "Command=14\r\nAn_Time=5\r\n[Cell(2,1)]\r\nCommand=77\r\n");
  ASSERT_TRUE(f.Seq.ReadFromFile());
  EXPECT_TRUE(f.Seq.SetOptions(1));
  EXPECT_TRUE(f.Seq.Cell(1, 1));
  EXPECT_FALSE(f.Seq.Cell(2, 1));
  // Cell(1,1) is the one left, at the positions 1 and 2.
  EXPECT_EQ(f.Seq.NumberOfCellOperations(), 2);
  // The seven skipped names are gathered into a single message, not reported one by one.
  ASSERT_EQ(prompter.Shown.size(), 1);
  for (const char* name : {"Set0", "Set101", "Setx", "Cell(0,1)", "Cell(1,101)", "Cell(1000,1)",
                           "unknown kind 77"})
    EXPECT_TRUE(prompter.LastText().contains(name)) << name;
}

TEST(SeqFile, WrongVersionAndBrokenCellsGiveFalseAndAnEmptyGrid) {
  TScriptedPrompter prompter;
  TSeqFile f;
  // A cell is in memory beforehand, so the check below shows that a failed read empties the grid
  // too, not just that it adds nothing.
  f.Seq.SetCell(1, 1, Pause(1));
  WriteAll(f.Seq.SEQFile, "[Sequence]\r\nVersion=4\r\n[Cell(1,1)]\r\nCommand=14\r\n");
  EXPECT_FALSE(f.Seq.ReadFromFile());
  EXPECT_FALSE(f.Seq.SeqNotEmpty());
  // An unsupported version is reported by the return value alone, without a message.
  EXPECT_TRUE(prompter.Shown.isEmpty());
  // A cell whose keys cannot be read: a message, nothing half read.
  WriteAll(f.Seq.SEQFile,
           "[Sequence]\r\nVersion=3\r\n[Set1]\r\nCommand=2\r\nSampleInterval=1\r\n[Cell(1,1)]\r\n"
           "Command=14\r\n[Cell(2,1)]\r\nCommand=10\r\nIrr_Type=9\r\n");
  // Set 1 and Cell(1,1) are readable and come before the bad Irr_Type in Cell(2,1), yet neither
  // may stay. An unknown kind, in contrast, is skipped and the read succeeds.
  EXPECT_FALSE(f.Seq.ReadFromFile());
  EXPECT_FALSE(f.Seq.SeqNotEmpty());
  EXPECT_FALSE(f.Seq.SetOptions(1));
  EXPECT_EQ(prompter.Shown.size(), 1);
}

// A small crafted file cannot make the reader build millions of lines: the command-line cells of
// a sequence may ask for at most 100,000 lines in all. At the limit the file reads; one line
// beyond it is refused with a message naming the limit and the cell, and nothing is half read.
TEST(SeqFile, RawLinesOfASequenceAreBounded) {
  TScriptedPrompter prompter;
  TSeqFile f;
  // Builds ten command-line cells that ask for 10000 lines each, the last for the number given.
  // Just Line1 is present in each, so the file stays small while the claimed total reaches 10 x
  // 10000 = 100000.
  auto file = [](int lastLines) {
    QByteArray t = "[Sequence]\r\nVersion=3\r\n[Set1]\r\nCommand=2\r\nSampleInterval=1\r\n";
    for (int r = 1; r <= 10; ++r)
      t += "[Cell(" + QByteArray::number(r) + ",1)]\r\nCommand=17\r\nLines=" +
           QByteArray::number(r == 10 ? lastLines : 10000) + "\r\nLine1=LU\r\n";
    return t;
  };
  WriteAll(f.Seq.SEQFile, file(10000));
  ASSERT_TRUE(f.Seq.ReadFromFile()) << prompter.LastText().toStdString();
  EXPECT_EQ(f.Seq.NumberOfCellOperations(), 10);
  EXPECT_TRUE(prompter.Shown.isEmpty());

  // Cell(11,1) asks for one line more. The total is then 100001, although no single cell asks for
  // more than before.
  WriteAll(f.Seq.SEQFile, file(10000) + "[Cell(11,1)]\r\nCommand=17\r\nLines=1\r\n");
  EXPECT_FALSE(f.Seq.ReadFromFile());
  EXPECT_FALSE(f.Seq.SeqNotEmpty());
  ASSERT_EQ(prompter.Shown.size(), 1);
  // The full text is pinned, with the cell that went over, its own share and the running total.
  EXPECT_EQ(prompter.LastText(), "The sequence file \"" + f.Seq.SEQFile +
                                     "\" cannot be read: its command-line cells ask for more than 100000 lines "
                                     "in all (section Cell(11,1) asks for 1, 100001 so far)");
}

// A sequence written over a file keeps what is not its own where it stood (sections of other
// programs, keys of [Sequence] it does not write, the keys of a header without its "]") and
// leaves out every old list, set and cell section, whatever their letter case.
TEST(SeqFile, WritingOverAFileKeepsWhatIsNotItsOwnInPlace) {
  TSeqFile f;
  // Own and foreign sections alternate, own names appear in other letter cases, [Notes] occurs
  // twice with different case, and one header lacks its bracket. The last line has no line end.
  WriteAll(f.Seq.SEQFile,
           "; the editor's\r\n[Editor]\r\nWindow=max\r\n[Sequence]\r\nOwner=lab\r\nVersion=2\r\nName=old\r\n"
           "[CELL(1,1)]\r\nCommand=14\r\nAn_Time=3\r\n[Notes]\r\na=1\r\n\r\n[cell contents]\r\n1=Cell(1,1)\r\n"
           "[set7]\r\nCommand=2\r\n[Cell(5,5\r\nx=1\r\n[Cell(100,100)]\r\nCommand=14\r\n[SET CONTENTS]\r\n"
           "1=Set7\r\n[notes]\r\nb=2");
  // A separate object reads the file first, to show that [CELL(1,1)] and [set7] count as a cell
  // and a set. f.Seq has not read it, so what its write keeps has to come from the file at that
  // moment.
  TpxSeqClass old;
  old.SEQFile = f.Seq.SEQFile;
  ASSERT_TRUE(old.ReadFromFile());
  // The broken header is reported with its line number, yet the read succeeds.
  EXPECT_EQ(old.ReadProblems, QStringList({"line 18: the section header \"[Cell(5,5\" has no closing \"]\""}));
  EXPECT_TRUE(old.Cell(1, 1) && old.SetOptions(7));
  f.Seq.SeqOptions->Name = "new";
  f.Seq.SetSetOptions(1, Set("1", "s"));
  f.Seq.SetCell(1, 1, Pause(4));
  f.Seq.WriteToFile();
  const QByteArray text = ReadAll(f.Seq.SEQFile);
  // Owner stays in front of Version, where it stood, while Version and Name get new values in
  // their old places. The comment line at the top is not carried over.
  EXPECT_TRUE(text.startsWith("[Editor]\r\nWindow=max\r\n[Sequence]\r\nOwner=lab\r\nVersion=3\r\nName=new\r\n"))
      << text.toStdString();
  // The two notes sections become one, with b=2 after a=1, and the key under the broken header
  // goes into a section with an empty name. The sequence's own lists, sets and cells follow after
  // the foreign parts.
  const qsizetype notes = text.indexOf("\r\n[Notes]\r\na=1\r\nb=2\r\n[]\r\nx=1\r\n[Set Contents]\r\n1=Set1\r\n[Set1]\r\n"
                                       "Command=2\r\nText=s\r\nSampleInterval=1\r\n[Cell Contents]\r\n1=Cell(1,1)\r\n"
                                       "Number of Cells=1\r\n[Cell(1,1)]\r\nCommand=14\r\nText=Pause 4\r\n");
  EXPECT_GT(notes, 0) << text.toStdString();
  EXPECT_TRUE(text.endsWith("\r\nAn_Time=4\r\n")) << text.toStdString();
  // The old spellings are searched for exactly, so the new [Cell(1,1)] and [Set Contents] do not
  // count as leftovers.
  for (const char* gone : {"; the", "[CELL(1,1)]", "An_Time=3", "[cell contents]", "[set7]", "[Cell(100,100)]",
                           "[SET CONTENTS]", "Set7"})
    EXPECT_FALSE(text.contains(gone)) << gone;
  // Read back and written again, nothing changes.
  TpxSeqClass back;
  back.SEQFile = f.Seq.SEQFile;
  ASSERT_TRUE(back.ReadFromFile());
  // The empty section name that replaced the broken header is well formed, so reading again
  // reports nothing.
  EXPECT_EQ(back.ReadProblems, QStringList());
  back.WriteToFile();
  EXPECT_EQ(ReadAll(f.Seq.SEQFile), text);
}

// A sequence read takes memory in proportion to its file: the 3 KB sample sequence reads in a
// child whose address space is held to 40 MiB beyond what it uses (a 64 MiB buffer would not fit).
TEST(SeqFile, ReadingTakesMemoryInProportionToTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC announces the sanitizer with a macro and Clang with a feature test, hence the two branches
  // that skip.
  GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit here";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit here";
#endif
#endif
  TSeqFile f;
  const QString sample = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data/sample-sar.SEQ");
  ASSERT_TRUE(QFile::exists(sample));
  f.Seq.SEQFile = sample;
  // fork copies buffered output too; flushing first keeps the child from printing it a second
  // time.
  std::fflush(nullptr);
  // The limit is set in a child because it would otherwise hold for the rest of the test program:
  // lowering the hard limit cannot be undone without privileges.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by exit code alone, as a gtest failure recorded in it would not reach the
  // parent: 0 read, 1 not read, 3 limit not set, 4 limit without effect.
  if (child == 0) {
    // The address space in use now, from the first field of /proc/self/statm (pages).
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages <= 0) ::_exit(3);
    // Pages times the page size gives the bytes in use; 40 << 20 adds 40 MiB, or 41943040 bytes.
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(40) << 20);
    const struct rlimit rl = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
    bool read = false;
    try {
      // Six cells at four positions. An exception, such as a failed allocation, leaves read at
      // false and ends in code 1.
      read = f.Seq.ReadFromFile() && f.Seq.NumberOfCellOperations() == 6 * 4;
    } catch (...) {
    }
    // The limit binds: 64 MiB more cannot be had.
    bool bound = false;
    try {
      // Tried after the read and under the same limit: 64 MiB is more than the 40 MiB allowed, so
      // a success here means the limit proves nothing about the read.
      std::unique_ptr<char[]> big(new char[size_t(64) << 20]);
      big[0] = 1;
    } catch (const std::bad_alloc&) {
      bound = true;
    }
    ::_exit(!bound ? 4 : read ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this has to hold before the codes are
  // compared.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 4) << "the limit did not bind";
  EXPECT_NE(WEXITSTATUS(status), 3) << "the limit could not be set";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the sample sequence could not be read within the limit";
#endif
}

TEST(SeqFile, OptionsReadWithTheirDefaults) {
  TSeqFile f;
  WriteAll(f.Seq.SEQFile, "[Sequence]\r\nVersion=2\r\nSeqCopy=0\r\nErrorTrapping=0\r\n"
                          "EchoCommands=1\r\nRun1=1\r\n");
  ASSERT_TRUE(f.Seq.ReadFromFile());
  const TpxSeqOptions& o = *f.Seq.SeqOptions;
  // Three of the four switches come back unlike the file: SeqCopy and ErrorTrapping are on in
  // spite of 0, EchoCommands is off in spite of 1. Run1 is taken as written.
  EXPECT_TRUE(o.SeqCopy && o.ErrorTrapping && !o.EchoCommands && o.Run1);
  EXPECT_EQ(o.LampWarmup, 120);
  EXPECT_EQ(o.XRayWarmUp, 20);
  EXPECT_EQ(o.NitrogenPurge, 30);
  EXPECT_EQ(o.RaiseLiftTemp, 60);
  EXPECT_EQ(o.BGCountTime, 1);
  EXPECT_EQ(o.DefDet, 1);
  EXPECT_TRUE(o.ShowNitrogenUse);
  // Names missing from a file read as empty, while options made afresh carry names such as
  // "Sample48".
  EXPECT_EQ(o.SampleNames[1].Text(), "");
  EXPECT_EQ(TpxSeqOptions().SampleNames[48].Text(), "Sample48");
  EXPECT_EQ(TpxSeqOptions().Name, "untitled");
}

// ---------------------------------------------------------------------------------------------

TEST(SeqWalk, CellsOuterOrder) {
  TpxSeqClass seq;
  seq.SetSetOptions(1, Set("1-2"));
  seq.SetSetOptions(2, Set("1-2"));
  seq.SetSetOptions(3, Set(""));  // no positions: its cell is passed
  seq.SetCell(1, 1, Pause(1));
  seq.SetCell(1, 2, Pause(2));
  seq.SetCell(1, 3, Pause(3));
  seq.SetCell(2, 1, Pause(4));
  // Run 1 is done for both sets and their positions before run 2 begins, and set 3 adds no visit.
  EXPECT_EQ(Walk(seq), (std::vector<TVisit>{
                           {1, 1, 1}, {1, 1, 2}, {1, 2, 1}, {1, 2, 2}, {2, 1, 1}, {2, 1, 2}}));
  // After the end there is no current cell, and both queries return -1.
  EXPECT_EQ(seq.CurrentRun(), -1);
  EXPECT_EQ(seq.CurrentSample(), -1);
}

TEST(SeqWalk, SamplesOuterOrder) {
  TpxSeqClass seq;
  // Run1 turns the order round: one position goes through the runs of its set before the next
  // position starts.
  seq.SeqOptions->Run1 = true;
  seq.SetSetOptions(1, Set("1-2"));
  seq.SetSetOptions(2, Set("5"));
  seq.SetCell(1, 1, Pause(1));
  seq.SetCell(2, 1, Pause(2));
  seq.SetCell(4, 2, Pause(3));
  // Set 1 finishes position 1 with runs 1 and 2, then position 2; set 2 follows. The empty runs
  // before run 4 are passed over.
  EXPECT_EQ(Walk(seq), (std::vector<TVisit>{
                           {1, 1, 1}, {2, 1, 1}, {1, 1, 2}, {2, 1, 2}, {4, 2, 5}}));
}

TEST(SeqWalk, LostPositionsAreSkippedInBothOrders) {
  for (bool run1 : {false, true}) {
    TpxSeqClass seq;
    seq.SeqOptions->Run1 = run1;
    seq.SetSetOptions(1, Set("1-3"));
    seq.SetCell(1, 1, Pause(1));
    seq.SetCell(2, 1, Pause(2));
    std::vector<TVisit> got;
    seq.First();
    while (!seq.EoF() && got.size() < 100) {
      got.emplace_back(seq.CurrentRun(), seq.CurrentSet(), seq.CurrentSample());
      // Set during the first visit to position 2, which is already in the list. Later visits have
      // to be left out: run 2 of position 2 in either order.
      if (seq.CurrentSample() == 2) seq.SampleLost[2] = true;  // the disc falls off
      seq.NextSample();
    }
    if (run1)
      EXPECT_EQ(got, (std::vector<TVisit>{{1, 1, 1}, {2, 1, 1}, {1, 1, 2}, {1, 1, 3}, {2, 1, 3}}));
    else
      EXPECT_EQ(got, (std::vector<TVisit>{{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {2, 1, 1}, {2, 1, 3}}));
  }
}

TEST(SeqWalk, DoseAndPreheatBookkeepingAndNitrogenHandOver) {
  TpxSeqClass seq;
  seq.SetSetOptions(1, Set("1-2"));
  auto irr = std::make_unique<TpxIrrad>();
  irr->Irr_Time = 12.5f;
  irr->SetIrrType(1);
  irr->Nitrogen.snFlow = 2;
  seq.SetCell(1, 1, std::move(irr));
  auto ph = std::make_unique<TpxPreHeat>();
  ph->An_Temp = 220;
  ph->An_Time = 10;
  seq.SetCell(2, 1, std::move(ph));
  // First already does the bookkeeping for the cell it stops at, so the dose is known without a
  // further step.
  seq.First();
  EXPECT_EQ(seq.LastDose(), 12.5f);
  EXPECT_EQ(seq.LastDoseType(), 1);
  EXPECT_TRUE(seq.LastDoseTime().isValid());
  seq.NextSample();  // run 1, position 2
  EXPECT_EQ(seq.CurrentSample(), 2);
  EXPECT_EQ(seq.LastDose(), 12.5f);
  // The second position is served by the same cell, and no flow is handed over to it.
  EXPECT_FALSE(seq.Cell(1, 1)->Nitrogen.bFlowFromPrevious);
  seq.NextSample();  // run 2, position 1: the flow of run 1 carries on
  EXPECT_EQ(seq.CurrentRun(), 2);
  EXPECT_EQ(seq.LastPreheatTemperature(), 220.0f);
  EXPECT_EQ(seq.LastPreheatTime(), 10.0f);
  EXPECT_TRUE(seq.Cell(2, 1)->Nitrogen.bFlowFromPrevious);
  // Walking again starts without a flow from the previous walk.
  seq.First();
  EXPECT_FALSE(seq.Cell(1, 1)->Nitrogen.bFlowFromPrevious);
}

TEST(SeqWalk, FixedCellsAndReinitialisation) {
  TpxSeqClass seq;
  seq.SetSetOptions(1, Set("1"));
  // The one cell is in run 3, so First has to pass two empty runs to reach it.
  seq.SetCell(3, 1, Pause(1));
  // Switched on by hand to show that InitialiseInstrument resets the shared translation state.
  TTranslationState::Current().bNitrogenOn = true;
  seq.InitialiseInstrument();
  EXPECT_FALSE(TTranslationState::Current().bNitrogenOn);
  EXPECT_EQ(seq.CurrentCo(), seq.coInitialise.get());
  seq.First();
  EXPECT_EQ(seq.CurrentCo(), seq.Cell(3, 1));
  // The argument selects the step: 0 makes the fixed start cell current, 1 returns to the cell
  // where the walk stood.
  seq.ReInitialiseInstrument(0);
  EXPECT_EQ(seq.CurrentCo(), seq.coInitialise.get());
  seq.ReInitialiseInstrument(1);
  EXPECT_EQ(seq.CurrentCo(), seq.Cell(3, 1));
  seq.FinaliseInstrument();
  EXPECT_EQ(seq.CurrentCo(), seq.coFinalise.get());
  EXPECT_EQ(seq.coInitialise->ID, 24);
  EXPECT_EQ(seq.coFinalise->ID, 25);
}

// ---------------------------------------------------------------------------------------------

TEST(SeqTime, EmptySequenceAndXRayTubeKeptOn) {
  TpxSeqClass empty;
  // An empty sequence still takes 60 seconds, the amount each sum below starts with.
  EXPECT_EQ(empty.TimeToRunSequence(), 60);

  TpxSeqClass seq;
  seq.SeqOptions->XRayWarmUp = 30;
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, XRay(10, 20, 5));
  seq.SetCell(2, 1, XRay(20, 20, 5));
  TpxIrrad* a = static_cast<TpxIrrad*>(seq.Cell(1, 1));
  TpxIrrad* b = static_cast<TpxIrrad*>(seq.Cell(2, 1));
  // The tube is switched on once, for 30 s of warm-up plus 100 s, and off once for 100 s. Both
  // cells run in between without further cost.
  const int expected = 60 + 30 + 100 + a->RunningTime() + b->RunningTime() + 100;
  EXPECT_EQ(seq.TimeToRunSequence(), expected);
  // These flags are set by the estimate itself, not by a walk: the first cell starts the tube and
  // the second stops it.
  EXPECT_TRUE(a->bXRayStart);
  EXPECT_FALSE(a->bXRayStop);
  EXPECT_FALSE(b->bXRayStart);
  EXPECT_TRUE(b->bXRayStop);
  // The estimate also writes the warm-up of 30 into the cell's Rate.
  EXPECT_EQ(a->Rate, 30.0f);

  // A different setting switches the tube on again; a long gap switches it off between.
  b->An_Temp = 50;
  // Switching on again costs 30 + 100, with no extra 100 for switching off. The long gap below
  // costs that as well.
  EXPECT_EQ(seq.TimeToRunSequence(), expected + 30 + 100);
  EXPECT_TRUE(b->bXRayStart);
  b->An_Temp = 20;
  seq.SetCell(1, 1, XRay(10, 20, 5));
  // The cell has been replaced, so the old pointer must not be used any more.
  a = static_cast<TpxIrrad*>(seq.Cell(1, 1));
  seq.SetCell(2, 1, Pause(2000));
  seq.SetCell(3, 1, XRay(20, 20, 5));
  TpxIrrad* c = static_cast<TpxIrrad*>(seq.Cell(3, 1));
  const int gap = seq.Cell(2, 1)->RunningTime();
  // 130 is the warm-up of 30 plus 100, spent twice, and each of the two X-ray cells is followed by
  // 100 s for switching off.
  EXPECT_EQ(seq.TimeToRunSequence(),
            60 + 130 + a->RunningTime() + gap + 100 + 130 + c->RunningTime() + 100);
  EXPECT_TRUE(a->bXRayStop);
  EXPECT_TRUE(c->bXRayStart && c->bXRayStop);
}

TEST(SeqTime, TheXRayTubeStaysOnForAGapOfAtMost900Seconds) {
  // Two X-ray cells with equal settings and a pause between them; the gap from the end of the
  // first to the start of the second is the pause's running time.
  struct Case {
    int gap;
    bool kept;
  } cases[] = {{899, true}, {900, true}, {901, false}};
  for (const Case& c : cases) {
    TpxSeqClass seq;
    seq.SeqOptions->XRayWarmUp = 30;
    seq.SetSetOptions(1, Set("1"));
    seq.SetCell(1, 1, XRay(10, 20, 5));
    // A pause runs 30 s longer than its set time, so a gap of 900 needs Pause(870).
    seq.SetCell(2, 1, Pause(float(c.gap - 30)));
    seq.SetCell(3, 1, XRay(20, 20, 5));
    // Guards the boundary: if the running time of a pause changes, the test stops here instead of
    // trying the wrong gaps.
    ASSERT_EQ(seq.Cell(2, 1)->RunningTime(), c.gap);
    TpxIrrad* a = static_cast<TpxIrrad*>(seq.Cell(1, 1));
    TpxIrrad* b = static_cast<TpxIrrad*>(seq.Cell(3, 1));
    const int run = 60 + 30 + 100 + a->RunningTime() + c.gap + b->RunningTime() + 100;
    // Switched off between: 100 s to switch off, the warm-up and 100 s again.
    EXPECT_EQ(seq.TimeToRunSequence(), run + (c.kept ? 0 : 100 + 30 + 100)) << c.gap;
    EXPECT_TRUE(a->bXRayStart) << c.gap;
    // The stop of the first cell and the start of the second go together: both are set when the
    // tube goes off in the gap, and neither when it stays on.
    EXPECT_EQ(a->bXRayStop, !c.kept) << c.gap;
    EXPECT_EQ(b->bXRayStart, !c.kept) << c.gap;
    EXPECT_TRUE(b->bXRayStop) << c.gap;
  }
}

TEST(SeqTime, LampNitrogenAlphaAndBothOrders) {
  TpxSeqClass seq;
  seq.SeqOptions->LampWarmup = 100;
  seq.SetSetOptions(1, Set("1-2"));
  auto osl = std::make_unique<TpxOSL>();
  osl->LightSource = 1;  // the lamp
  osl->Nitrogen.snFlow = 2;
  osl->Nitrogen.nSeconds = 40;
  osl->Nitrogen.bStop = true;
  seq.SetCell(1, 1, std::move(osl));
  auto alpha = std::make_unique<TpxIrrad>();
  alpha->SetIrrType(1);
  alpha->Irr_Time = 10;
  alpha->Nitrogen.snFlow = 1;
  seq.SetCell(2, 1, std::move(alpha));
  const int o = seq.Cell(1, 1)->RunningTime();
  const int i = seq.Cell(2, 1)->RunningTime();
  // Cells outer: lamp once on (and off before the irradiation), nitrogen per cell, alpha 125+135.
  EXPECT_EQ(seq.TimeToRunSequence(), 60 + 40 + 105 + 2 * o + 5 + 5 + 125 + 5 + 2 * i + 135);
  EXPECT_TRUE(seq.UsesLamp(1, 1));
  EXPECT_FALSE(seq.UsesLamp(2, 1));
  // Samples outer: lamp on and off per position, no alpha time.
  seq.SeqOptions->Run1 = true;
  // Here the fixed parts are inside the bracket and are paid again at each position.
  EXPECT_EQ(seq.TimeToRunSequence(), 60 + 2 * (105 + 40 + o + 5 + 5 + 5 + i));
}

// ---------------------------------------------------------------------------------------------

TEST(SeqChecks, AgainstConfigurationsWithAndWithoutChangers) {
  TpxSeqClass seq;
  seq.SetSetOptions(1, Set("1"));
  auto osl = std::make_unique<TpxOSL>();
  osl->Flt1 = 7;
  osl->Flt2 = 0;
  osl->DUnit = 2;
  osl->LightSource = 4;
  seq.SetCell(1, 1, std::move(osl));
  auto tl = std::make_unique<TpxTL>();
  tl->Flt1 = 3;
  tl->Flt2 = 0;
  tl->DUnit = 1;
  tl->High = 450;
  seq.SetCell(2, 1, std::move(tl));
  int r = -1, s = -1;

  {  // Without changers: nothing is in them, no detector, no combination.
    // The braces are needed: with parentheses this line would declare a function and install
    // nothing.
    TScopedSetup none{TSequenceSetup()};
    EXPECT_FALSE(seq.FiltersAvailable(r, s));
    // On failure the two arguments receive the run and set of the first cell that does not fit.
    EXPECT_EQ(std::make_pair(r, s), std::make_pair(1, 1));
    std::array<bool, 3> used{};
    EXPECT_FALSE(seq.DetectorsAvailable(used));
    EXPECT_FALSE(seq.LFDcombsAllowed(r, s));
    // 0 stands for not found, since the places in a changer count from 1.
    EXPECT_EQ(TpxSeqClass::GetDetPos(2), 0);
  }
  TSequenceSetup c;
  // The index is the place in the changer and entry 0 is unused, so filter 7 is at place 2 and, in
  // the second changer, filter 8 at place 4.
  c.unFlt1ID = {0, 3, 7, 9, 11};
  c.unFlt2ID = {0, 0, 5, 6, 8};
  c.nDetID = {0, 1, 2, 3};
  c.nValidComb = 1;
  // -1 matches anything, so this entry allows light source 4 with whichever filters and detector.
  c.ValidComb[1] = {4, -1, -1, -1, true};
  {
    TScopedSetup changers(c);
    EXPECT_TRUE(seq.FiltersAvailable(r, s));
    EXPECT_EQ(TpxSeqClass::GetFlt1Pos(7), 2);
    EXPECT_EQ(TpxSeqClass::GetFlt2Pos(8), 4);
    std::array<bool, 3> used{};
    EXPECT_TRUE(seq.DetectorsAvailable(used));
    // Entry 0 stands for detection unit 1: the TL cell uses unit 1, the OSL cell unit 2, and
    // nothing uses unit 3.
    EXPECT_EQ(used, (std::array<bool, 3>{true, true, false}));
    EXPECT_TRUE(seq.LFDcombsAllowed(r, s));
  }
  // An entry that is not checked counts as if it were absent.
  c.ValidComb[1].bChecked = false;
  {
    TScopedSetup unchecked(c);
    EXPECT_FALSE(seq.LFDcombsAllowed(r, s));
    EXPECT_FALSE(TpxSeqClass::LFDcombAllowed(4, 7, 0, 2));
  }
  c.nValidComb = 2;
  // Without -1 the four values have to match one by one, so detector 3 in place of 2 is refused.
  // The first entry is still unchecked and does not help.
  c.ValidComb[2] = {4, 7, 0, 2, true};
  {
    TScopedSetup exact(c);
    EXPECT_TRUE(TpxSeqClass::LFDcombAllowed(4, 7, 0, 2));
    EXPECT_FALSE(TpxSeqClass::LFDcombAllowed(4, 7, 0, 3));
  }

  EXPECT_FALSE(seq.InValidSequence(r, s));
  EXPECT_EQ(std::make_pair(r, s), std::make_pair(0, 0));
  // Set 9 has no options, so its cell has no positions to run at; that is what makes a sequence
  // invalid.
  seq.SetCell(5, 9, Pause(1));
  EXPECT_TRUE(seq.InValidSequence(r, s));
  EXPECT_EQ(std::make_pair(r, s), std::make_pair(5, 9));

  EXPECT_TRUE(seq.UsesBlueLEDs());
  EXPECT_TRUE(seq.UsesNonIRLightSource());
  EXPECT_TRUE(seq.UsesContinuousWave());
  EXPECT_FALSE(seq.UsesGreenStimulation());
  // The comparison is strict: the TL cell goes up to 450, which is above 449 but not above 450.
  EXPECT_TRUE(seq.UsesTempAbove(449));
  EXPECT_FALSE(seq.UsesTempAbove(450));
  EXPECT_FALSE(seq.UsesEMCCD());
  EXPECT_FALSE(seq.UsesCPOSL());
  auto cposl = std::make_unique<TpxCPOSL>();
  cposl->PTenabled = true;
  seq.SetCell(3, 1, std::move(cposl));
  EXPECT_TRUE(seq.UsesCPOSL());
  EXPECT_TRUE(seq.UsesPhotonTimer());
  EXPECT_FALSE(seq.UsesIrradiator(0));
  seq.SetCell(4, 1, XRay(1, 0, 0));
  EXPECT_TRUE(seq.UsesIrradiator(2));
  EXPECT_TRUE(seq.SeqNotEmpty());
}

// The camera and spectrometer queries take every cell kind that selects an attachment section
// by its detection unit (TL, OSL, TOL); the data folder also serves cells whose own lines, or
// whose user-defined section, hold attachment lines.
TEST(SeqQueries, AttachmentsOfEveryCellThatCanSelectThem) {
  // Supplies a program folder of its own, so the user-defined commands come from the file written
  // next.
  TTempMachine m;
  TTempMachine::WriteFile(m.ProgramDir() + "/USERQNLL.CMD",
                          "[UserDef0]\n1=PS $0\n2=OS B 1 10\n[UserDef1]\n1=PS $0\n2=  %CAM ; photo\n");
  // Sets the unit while the cell is still a TpxCommand, then hands it on as the base type that the
  // grid takes.
  const auto withUnit = [](std::unique_ptr<TpxCommand> c, int unit) {
    c->DUnit = unit;
    return std::unique_ptr<TpxCO>(std::move(c));
  };
  const auto raw = [](const QStringList& lines) {
    auto b = std::make_unique<TpxBasic>();
    b->lstBasics = lines;
    return std::unique_ptr<TpxCO>(std::move(b));
  };
  const auto user = [](int number) {
    auto u = std::make_unique<TpxUserDef>();
    // The number selects the section: 0 and 1 exist in the file above, 7 does not.
    u->CommandNumber = number;
    u->DUnit = 150;  // a user-defined command has no camera section of its own
    return std::unique_ptr<TpxCO>(std::move(u));
  };
  struct TCase {
    const char* name;
    // A function instead of a finished cell, because the vector copies its cases from the list and
    // a unique_ptr cannot be copied.
    std::function<std::unique_ptr<TpxCO>()> make;
    bool emccd, spectrometer, lines;
  };
  // The units try the ends of the ranges: 100 and 199 select the camera, 210 and 254 the
  // spectrometer, 1 and 255 neither. POSL has a camera unit but no such section, so its answer
  // stays false.
  const std::vector<TCase> cases = {
      {"TL, photomultiplier", [&] { return withUnit(std::make_unique<TpxTL>(), 1); }, false, false, false},
      {"TL, camera", [&] { return withUnit(std::make_unique<TpxTL>(), 100); }, true, false, false},
      {"OSL, spectrometer", [&] { return withUnit(std::make_unique<TpxOSL>(), 254); }, false, true, false},
      {"TOL, camera", [&] { return withUnit(std::make_unique<TpxTOL>(), 199); }, true, false, false},
      {"TOL, spectrometer", [&] { return withUnit(std::make_unique<TpxTOL>(), 210); }, false, true, false},
      {"TOL, unit 255", [&] { return withUnit(std::make_unique<TpxTOL>(), 255); }, false, false, false},
      {"POSL, camera unit", [&] { return withUnit(std::make_unique<TpxPOSL>(), 150); }, false, false, false},
      {"raw lines", [&] { return raw({"PS 1", "#RS"}); }, false, false, false},
      {"raw lines with an attachment line", [&] { return raw({"PS 1", " %SPECT Cool"}); }, false, false, true},
      {"user-defined, plain section", [&] { return user(0); }, false, false, false},
      {"user-defined, attachment line", [&] { return user(1); }, false, false, true},
      {"user-defined, no section", [&] { return user(7); }, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TpxSeqClass seq;
    // Run 3 of set 2 is away from the first cell of the grid, so the queries have to search all of
    // it.
    seq.SetSetOptions(2, Set("1"));
    seq.SetCell(3, 2, c.make());
    EXPECT_EQ(seq.UsesEMCCD(), c.emccd);
    EXPECT_EQ(seq.UsesSpectrometer(), c.spectrometer);
    EXPECT_EQ(seq.UsesAttachmentLines(), c.lines);
    // The data folder is needed as soon as one of the three answers is true.
    EXPECT_EQ(seq.UsesDataFolder(), c.emccd || c.spectrometer || c.lines);
  }
}

TEST(SeqTime, SamplesOuterKeepsTheTubeOnForTheSameCell) {
  TpxSeqClass seq;
  seq.SeqOptions->Run1 = true;
  seq.SeqOptions->XRayWarmUp = 40;
  seq.SetSetOptions(1, Set("1-2"));
  seq.SetCell(1, 1, XRay(10, 20, 5));
  TpxIrrad* x = static_cast<TpxIrrad*>(seq.Cell(1, 1));
  x->Rate = 7;
  // Two visits to one cell: the warm-up of 40 and both 100 s count once, since the tube stays on
  // while the position changes.
  EXPECT_EQ(seq.TimeToRunSequence(), 60 + 40 + 100 + 2 * x->RunningTime() + 100);
  // The cell is the first and the last to use the tube, so it carries both flags.
  EXPECT_TRUE(x->bXRayStart);
  EXPECT_TRUE(x->bXRayStop);
  EXPECT_EQ(x->Rate, 7.0f);  // the samples-outer estimate leaves the rate alone
  // Cells without set options are left out of the estimate.
  seq.SetCell(1, 2, Pause(500));
  // Set 2 has no options, so the pause of 500 s adds nothing to the same sum.
  EXPECT_EQ(seq.TimeToRunSequence(), 60 + 40 + 100 + 2 * x->RunningTime() + 100);
}
