// Whole runs against the simulated reader: the data file a run writes (read back here byte by
// byte, not with the program's own reader), pause and resume, stop, fatal errors, the end of a
// run leaving the reader safe, and the refusals before a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTimer>

#include "attachments/xrf/frm_xrfcontrol.h"
#include "attachments/xrf/sim_dpp.h"
#include "attachments/xrf/sim_minix.h"
#include "model/cells/basic.h"
#include "model/cells/xrf.h"
#include "runner/run_display.h"
#include "runner/run_lines.h"
#include "runner/run_state.h"
#include "runner_sim.h"
#include "support/binx_records.h"
#include "support/full_disk.h"
#include "support/reader_safe.h"

namespace {

using TRec = TBinxRecord;

// The temporary folder and the user's data folder (XDG_DATA_HOME) pointed at folders of the test
// while it lives.
class TRescueFolders {
public:
  TRescueFolders(const QString& tmp, const QString& userData) {
    for (const char* n : {"TMPDIR", "XDG_DATA_HOME"}) Saved.push_back({n, qgetenv(n), qEnvironmentVariableIsSet(n)});
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_DATA_HOME", QFile::encodeName(userData));
  }
  ~TRescueFolders() {
    for (const auto& v : Saved) {
      if (v.had) qputenv(v.name, v.value);
      else qunsetenv(v.name);
    }
  }

private:
  struct TSaved {
    const char* name;
    QByteArray value;
    bool had;
  };
  std::vector<TSaved> Saved;
};

// A record as the files hold it, for comparing the run's records across files.
std::tuple<int, int, int, std::vector<int>> RescueIdentity(const TBinxRecord& r) {
  return {r.run, r.position, r.ltype, r.counts};
}

class Run : public RunnerRunSimTest {
protected:
  // A small SAR-like sequence over `positions`: irradiation, preheat, OSL, TL.
  void Sar(const QString& positions) {
    seq.SetSetOptions(1, Set(positions));
    auto irr = std::make_unique<TpxIrrad>();
    irr->SetIrrType(0);
    irr->Irr_Time = 2;
    irr->Name = "Irradiation";
    seq.SetCell(1, 1, std::move(irr));
    auto ph = std::make_unique<TpxPreHeat>();
    ph->An_Temp = 160;
    ph->An_Time = 10;
    ph->Rate = 5;
    ph->Name = "Preheat";
    seq.SetCell(2, 1, std::move(ph));
    auto osl = std::make_unique<TpxOSL>();
    osl->LightSource = 2;  // infrared diodes
    osl->NPoints = kOslPoints;
    osl->Delay = 0;
    osl->ChnOff = 0;
    osl->High = 2;
    osl->Temperature = 50;
    osl->PhTime = 0;
    osl->Rate = 5;
    osl->LightPower = 90;
    osl->Name = "OSL";
    seq.SetCell(3, 1, std::move(osl));
    auto tl = std::make_unique<TpxTL>();
    tl->NPoints = kTlPoints;
    tl->High = 100;
    tl->Rate = 5;
    tl->Name = "TL";
    seq.SetCell(4, 1, std::move(tl));
  }

  std::vector<TRec> Records(bool& ok) const {
    return ReadBinx(TSequenceEngine::RunDataFileName(dataFile), ok);
  }

  QString Shown() const { return display.Shown().join("\n"); }

  // The shipped command file with its "#APPEND" lines taken out and, with `append`, one after
  // every "#SAVE".
  void CommandFile(bool append) {
    QFile f(machine.ProgramDir() + "/TLQNLL.CMD");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList out;
    int n = 0;
    for (QString raw : QString::fromLatin1(f.readAll()).split('\n')) {
      if (raw.endsWith('\r')) raw.chop(1);
      const int eq = raw.indexOf('=');
      bool number = false;
      raw.left(eq).toInt(&number);
      if (raw.startsWith('[')) n = 0;
      if (eq < 0 || !number) {
        out << raw;
        continue;
      }
      const QString value = raw.mid(eq + 1);
      if (value.startsWith("#APPEND")) continue;
      out << QString::number(++n) + "=" + value;
      if (append && value.startsWith("#SAVE")) out << QString::number(++n) + "=#APPEND";
    }
    f.close();
    TTempMachine::WriteFile(machine.ProgramDir() + "/TLQNLL.CMD", out.join("\r\n").toLatin1());
  }

  static constexpr int kOslPoints = 20;
  static constexpr int kTlPoints = 25;
};

// The switches a reader must have off after a run.
void ExpectReaderSafe(quenta::TQuentaSim& sim) { EXPECT_EQ(ReaderSwitchesOn(sim), QStringList()); }

TEST_F(Run, SmallSequenceWritesItsDataFile) {
  Sar("1-3");
  // The grid cell of run 3, set 1 is marked while it runs, then shows its text again.
  display.SetCellText(4, 1, "OSL");
  QString marked, endTime;
  std::pair<int, int> selected;
  OnLine = [&] {
    if (marked.isEmpty() && display.Caption.contains("Run:  3  Sample:  1") &&
        !display.Shown().last().contains("Current operation")) {
      marked = display.CellText(4, 1);
      selected = display.Selected;
      endTime = display.EndTime;
    }
  };
  RunIt();
  EXPECT_EQ(marked, "--> OSL");
  EXPECT_EQ(selected, std::make_pair(4, 1));
  EXPECT_EQ(display.CellText(4, 1), "OSL");
  EXPECT_TRUE(endTime.startsWith("Estimated to end: ")) << endTime.toStdString();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_FALSE(engine->Running());
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_EQ(ctr->pMemo, nullptr);
  bool ok = false;
  const std::vector<TRec> recs = Records(ok);
  ASSERT_TRUE(ok);
  // OSL and TL for each of the three positions, in the walk's order (cells outer).
  ASSERT_EQ(recs.size(), 6u) << Shown().toStdString();
  const int runs[] = {3, 3, 3, 4, 4, 4};
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recs[i].run, runs[i]);
    EXPECT_EQ(recs[i].set, 1);
    EXPECT_EQ(recs[i].position, int(i % 3) + 1);
    EXPECT_EQ(recs[i].recType, 0);
    EXPECT_EQ(recs[i].previous, i == 0 ? 0 : recs[i - 1].length);
    EXPECT_EQ(recs[i].points, runs[i] == 3 ? kOslPoints : kTlPoints);
  }
  // The header and the end of the run.
  const QStringList& lines = display.Shown();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "Sequence Name: sar.SEQ");
  EXPECT_EQ(lines[1], "Datafile Name: sar1.binx");
  EXPECT_EQ(lines[2], QString(39, '='));
  EXPECT_TRUE(Shown().contains("Ended at : ")) << Shown().toStdString();
  EXPECT_FALSE(Shown().contains("Sequence stopped"));
  EXPECT_EQ(display.Progress, display.ProgressMax);
  EXPECT_EQ(display.ProgressMax, seq.NumberOfCellOperations());
  EXPECT_FALSE(display.ProgressVisible);
  ExpectReaderSafe(*sim);
  // A sequence without attachments gets no attachments' folder (see
  // TheDataFolderIsMadeOnlyForASequenceWithAnAttachment).
  EXPECT_FALSE(QFileInfo::exists(machine.Path("data/sar1")));
  EXPECT_TRUE(engine->Vars().DataDir.isEmpty());
}


// The lines the controller heard from `from` on.
QStringList After(const QStringList& heard, const QString& from) {
  const int i = heard.indexOf(from);
  return i < 0 ? QStringList() : heard.mid(i);
}

TEST_F(Run, StopKeepsTheRecordsTakenAndLeavesTheReaderSafe) {
  // Records stored in memory only: the end of the run writes them.
  CommandFile(false);
  Sar("1-3");
  // Stop as the OSL of the second position is about to start.
  OnLine = [this] {
    if (display.Caption.contains("Run:  3  Sample:  2")) engine->Stop();
  };
  RunIt();
  EXPECT_FALSE(ctr->bFatalError);
  bool ok = false;
  const std::vector<TRec> recs = Records(ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].run, 3);
  EXPECT_EQ(recs[0].position, 1);
  EXPECT_EQ(recs[0].points, kOslPoints);
  EXPECT_TRUE(Shown().contains("Sequence stopped by user"));
  EXPECT_TRUE(Shown().contains("1 record(s) not yet stored were appended to the data file.")) << Shown().toStdString();
  // Nothing of the stopped cell nor of the finalisation went out: after the stop only the
  // switching off.
  const QStringList heard = Heard();
  EXPECT_EQ(heard.count("TR"), 1) << heard.join("|").toStdString();
  EXPECT_EQ(heard.count("PS 2"), 2);  // irradiation and preheat of position 2, not its OSL
  const QStringList tail = After(heard, "CA");
  EXPECT_TRUE(tail.contains("HD") && tail.contains("BC") && tail.contains("BD OFF") &&
              tail.contains("IR OFF"))
      << heard.join("|").toStdString();
  ExpectReaderSafe(*sim);
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(ctr->bBreak);
}

TEST_F(Run, FatalErrorKeepsTheRecordsAndSkipsTheFinalisation) {
  Sar("1-2");
  // A thermal fault once the TL of position 1 is about to start: its preheat fails.
  bool faulted = false;
  OnLine = [&] {
    if (!faulted && display.Caption.contains("Run:  4  Sample:  1")) {
      faulted = true;
      sim->SetValue("thermal", 1);
    }
  };
  RunIt();
  ASSERT_TRUE(ctr->bFatalError);
  EXPECT_TRUE(ctr->FatalErrorString.startsWith("Byte 4 - Error #13")) << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(ctr->FatalErrorString.contains("Run:  4  Set: 1  Sample: 1"));
  bool ok = false;
  const std::vector<TRec> recs = Records(ok);
  ASSERT_TRUE(ok);
  // The two OSL records; the TL failed.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].run, 3);
  EXPECT_EQ(recs[1].run, 3);
  EXPECT_EQ(recs[1].position, 2);
  EXPECT_TRUE(Shown().contains("Sequence stopped due to a run time failure"));
  EXPECT_EQ(prompter.LastText(), ctr->FatalErrorString);
  const QStringList heard = Heard();
  EXPECT_EQ(heard.count("TR"), 1);
  ExpectReaderSafe(*sim);
  EXPECT_FALSE(ctr->bConnected);
}

TEST_F(Run, AReaderThatFallsSilentDuringAnIrradiationIsSwitchedOffAtTheEnd) {
  Sar("1-2");
  // The controller stops answering once the beta source is on; it listens again when the run
  // has ended its steps and writes its end lines.
  OnLine = [this] {
    const QString last = display.Shown().last();
    if (last.endsWith("  BI") && display.Caption.contains("Sample:  2")) {
      quenta::TFaults f;
      f.bSilent = true;
      sim->SetFaults(f);
    }
    if (last == "Sequence stopped due to a run time failure") sim->SetFaults(quenta::TFaults());
  };
  RunIt();
  ASSERT_TRUE(ctr->bFatalError);
  EXPECT_TRUE(Shown().contains("Sequence stopped due to a run time failure"));
  const QStringList heard = Heard();
  const int bc = heard.lastIndexOf("BC");
  EXPECT_GT(bc, heard.lastIndexOf("BI")) << heard.join("|").toStdString();
  EXPECT_EQ(sim->Value("beta"), 0);
  ExpectReaderSafe(*sim);
  // Nothing was measured yet.
  bool ok = false;
  EXPECT_TRUE(Records(ok).empty());
  EXPECT_FALSE(ctr->bConnected);
}

TEST_F(Run, OnceTheLinkIsLostTheSafeLinesAreTriedOnceEach) {
  Sar("1-2");
  // The controller stops answering once the beta source is on and never answers again.
  qint64 lostAt = -1;
  OnLine = [&] {
    const QString last = display.Shown().last();
    if (last.endsWith("  BI") && display.Caption.contains("Sample:  2")) {
      quenta::TFaults f;
      f.bSilent = true;
      sim->SetFaults(f);
    }
    if (lostAt < 0 && last.contains("Failed to get response after 5 attempts. Stop run.")) lostAt = clock.NowMs();
  };
  RunIt();
  ASSERT_TRUE(ctr->bFatalError);
  ASSERT_GE(lostAt, 0) << Shown().toStdString();
  EXPECT_TRUE(ctr->FatalErrorString.startsWith("Failed to get response after 5 attempts. Stop run."));
  const QStringList heard = Heard();
  // The end of the run: every safe line once, the lift's after the heater's, one poll that got
  // no answer, and the disconnect's "CA" (which the closing port may cut off the line).
  const QStringList tail = heard.mid(heard.lastIndexOf("BI"));
  QStringList end = tail.mid(tail.indexOf("CA"));
  if (end.size() == 11 && end.last() == "CA") end.removeLast();
  EXPECT_EQ(end, QStringList({"CA", "HD", "BC", "SC", "LC", "BD OFF", "IR OFF", "EP", "LD", "RS 3"}))
      << heard.join("|").toStdString();
  // Within seconds of the program clock once the link was known lost, not another minute of
  // re-sends.
  EXPECT_LT(clock.NowMs() - lostAt, 5000);
  EXPECT_TRUE(Shown().contains("The reader did not answer after the link was lost; these lines may not have "
                               "reached it: CA, HD, BC, SC, LC, BD OFF, IR OFF, EP, LD"))
      << Shown().toStdString();
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(ctr->bBreak);
}

TEST_F(Run, AnExceptionIsAFatalErrorAndTheEndStepsStillRun) {
  Sar("1-2");
  engine->Devices.RunCaption = [](const QString& caption) {
    if (caption.contains("Run:  4")) throw std::runtime_error("the window went away");
  };
  RunIt();
  ASSERT_TRUE(ctr->bFatalError);
  EXPECT_EQ(ctr->FatalErrorString, "An unexpected error stopped the sequence: the window went away");
  bool ok = false;
  EXPECT_EQ(Records(ok).size(), 2u);
  EXPECT_TRUE(ok);
  ExpectReaderSafe(*sim);
  EXPECT_FALSE(ctr->bConnected);
  EXPECT_FALSE(engine->Running());
  EXPECT_EQ(ctr->pMemo, nullptr);
}

TEST_F(Run, PauseWaitsQuietlyAndResumeReInitialises) {
  Sar("1");
  qint64 pausedAt = -1;
  OnLine = [&] {
    if (display.Caption.contains("Run:  2  Sample:  1") && pausedAt < 0 && !engine->bPause) {
      engine->Pause();
      pausedAt = 0;
    }
  };
  // Resume once the reader has been polled twice during the pause.
  qint64 pausedFor = -1;
  QTimer resume;
  QObject::connect(&resume, &QTimer::timeout, [&] {
    if (pausedAt == 0 && Shown().contains("Sequence run is Paused")) {
      pausedAt = clock.NowMs();
      sim->ClearReceived();
    }
    if (pausedAt > 0 && pausedFor < 0 && sim->HeardLines().count("RS 3") >= 2) {
      pausedFor = clock.NowMs() - pausedAt;
      engine->Resume();
    }
  });
  resume.start(0);
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(Shown().contains("Sequence run is Paused. Press \"Resume\" to continue or \"Break\""));
  EXPECT_TRUE(Shown().contains("Sequence run is Resumed"));
  QStringList heard = sim->HeardLines();
  // Error trapping's reads of status bytes 4 and 5 come before every command: leave them out.
  heard.removeAll("RS 4");
  heard.removeAll("RS 5");
  // While paused: a status poll about once a minute, nothing else.
  const int resumed = heard.indexOf("CA");
  ASSERT_GT(resumed, 0) << heard.join("|").toStdString();
  const QStringList during = heard.mid(0, resumed);
  EXPECT_EQ(during, QStringList({"RS 3", "RS 3"}));
  // 1,201 ticks of 50 ms between polls: two polls take two minutes.
  EXPECT_GE(pausedFor, 2 * 1201 * 50);
  EXPECT_LT(pausedFor, 2 * 1201 * 50 + 5000);
  // Then the initialisation cell again, and the walk goes on with the OSL.
  const QStringList after = heard.mid(resumed);
  ASSERT_GE(after.size(), 6);
  EXPECT_EQ(after.mid(0, 6), QStringList({"CA", "HD", "LD", "RS 3", "TR", "RS 3"}));
  EXPECT_EQ(after.value(6), "PS 1");
  EXPECT_TRUE(after.contains("OS I 2.000 20"));
  bool ok = false;
  EXPECT_EQ(Records(ok).size(), 2u);
}

TEST_F(Run, StopDuringAPauseEndsAtOnce) {
  Sar("1-2");
  qint64 stoppedAt = -1;
  OnLine = [&] {
    if (display.Caption.contains("Run:  1  Sample:  1")) engine->Pause();
  };
  QTimer stop;
  QObject::connect(&stop, &QTimer::timeout, [&] {
    if (stoppedAt < 0 && Shown().contains("Sequence run is Paused")) {
      engine->Stop();
      stoppedAt = clock.NowMs();
    }
  });
  stop.start(0);
  RunIt();
  ASSERT_GE(stoppedAt, 0);
  EXPECT_TRUE(Shown().contains("Sequence stopped by user"));
  EXPECT_FALSE(Shown().contains("Sequence run is Resumed"));
  EXPECT_TRUE(engine->bPause);
  const QStringList heard = Heard();
  EXPECT_EQ(heard.count("TR"), 1);
  EXPECT_EQ(heard.count("PS 2"), 0);
  ExpectReaderSafe(*sim);
  engine->Resume();
}

TEST_F(Run, AnOlderDataFileIsKeptUnderABackupName) {
  Sar("1");
  TTempMachine::WriteFile(machine.Path("data/sar1.binx"), "older run");
  TTempMachine::WriteFile(machine.Path("data/sar1.bak1.binx"), "oldest run");
  RunIt();
  QFile older(machine.Path("data/sar1.bak2.binx"));
  ASSERT_TRUE(older.open(QIODevice::ReadOnly));
  EXPECT_EQ(older.readAll(), "older run");
  QFile oldest(machine.Path("data/sar1.bak1.binx"));
  ASSERT_TRUE(oldest.open(QIODevice::ReadOnly));
  EXPECT_EQ(oldest.readAll(), "oldest run");
  EXPECT_TRUE(display.Shown().contains("The existing data file sar1.binx was kept as sar1.bak2.binx"));
  bool ok = false;
  EXPECT_EQ(Records(ok).size(), 2u);
  EXPECT_TRUE(ok);
}

TEST_F(Run, TheNameIsNormalisedForEveryWrite) {
  // Each record appended as it is taken.
  CommandFile(true);
  Sar("1-2");
  dataFile = machine.Path("data/sar1.BINX");
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  bool ok = false;
  const std::vector<TRec> recs = ReadBinx(machine.Path("data/sar1.BINX"), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(recs.size(), 4u);
  EXPECT_FALSE(QFile::exists(machine.Path("data/sar1.binx")));
  // Every record was appended as it came: nothing was left for the end.
  EXPECT_FALSE(Shown().contains("appended to the data file"));
}

TEST_F(Run, RefusalsAndAFailedConnect) {
  Sar("1");
  {
    SCOPED_TRACE("data folder cannot be made");
    TTempMachine::WriteFile(machine.Path("blocked"), "a file, not a folder");
    dataFile = machine.Path("blocked/sar1");
    prompter.Shown.clear();
    RunIt();
    EXPECT_EQ(prompter.LastText(), "The folder of the data file " + machine.Path("blocked/sar1.binx") +
                                       " cannot be made. The sequence will not be started.");
    EXPECT_TRUE(Heard().isEmpty());
    EXPECT_FALSE(ctr->bConnected);
    EXPECT_TRUE(display.Shown().isEmpty());
  }
  {
    SCOPED_TRACE("connect fails");
    dataFile = machine.Path("data/sar1");
    ASSERT_TRUE(engine->InitialiseSequence(seq));
    Config.nComPort = 5;  // nothing there
    prompter.Shown.clear();
    engine->RunSequence(seq, dataFile, display, 60);
    EXPECT_EQ(prompter.Shown.size(), 1);
    EXPECT_EQ(prompter.LastText().section('\n', 0, 0), "COM5: port not available on system");
    EXPECT_TRUE(ctr->bFatalError);
    EXPECT_TRUE(Shown().contains("Sequence stopped due to a run time failure"));
    // The run's end names the device and why it did not open.
    const QString device = TSerialPort::DevicePath(cpCOM5);
    EXPECT_TRUE(Shown().contains("The reader could not be connected: COM5: port not available on system"))
        << Shown().toStdString();
    EXPECT_TRUE(Shown().contains(device + ": ")) << Shown().toStdString();
    EXPECT_FALSE(engine->Running());
    Config.nComPort = 3;
  }
}

TEST_F(Run, ASecondRunCannotStartInsideARunningOne) {
  Sar("1");
  bool inner = false;
  OnLine = [&] {
    if (!inner && display.Caption.contains("Run:  3")) {
      inner = true;
      TPlainRunDisplay other;
      engine->RunSequence(seq, machine.Path("data/other"), other, 60);
      EXPECT_TRUE(other.Shown().isEmpty());
      EXPECT_TRUE(engine->Running());
    }
  };
  RunIt();
  EXPECT_TRUE(inner);
  EXPECT_FALSE(ctr->bFatalError);
  EXPECT_FALSE(QFile::exists(machine.Path("data/other.binx")));
  bool ok = false;
  EXPECT_EQ(Records(ok).size(), 2u);
}

// A second initialisation inside a running sequence leaves the run as it is: its stop request,
// its minor errors and disc finds, and its link.
TEST_F(Run, NoInitialisationInsideARunningSequence) {
  Sar("1-3");
  bool inner = false, result = true, connected = false, stopped = false;
  QStringList minor;
  int finds = -1;
  OnLine = [&] {
    if (!inner && display.Caption.contains("Run:  3  Sample:  1")) {
      inner = true;
      ctr->strsMinorErrors << "10:00:00 a minor error of this run";
      engine->Vars().NumberOfFinds = 2;
      engine->Stop();
      TpxSeqClass other;
      other.SEQFile = machine.Path("seqs/other.SEQ");
      other.SetSetOptions(1, Set("1"));
      other.SetCell(1, 1, Pause(1));
      prompter.Shown.clear();
      result = engine->InitialiseSequence(other);
      connected = ctr->bConnected;
      stopped = ctr->bBreak;
      minor = ctr->strsMinorErrors;
      finds = engine->Vars().NumberOfFinds;
    }
  };
  RunIt();
  ASSERT_TRUE(inner);
  EXPECT_FALSE(result);
  EXPECT_TRUE(connected);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(minor.contains("10:00:00 a minor error of this run"));
  EXPECT_EQ(finds, 2);
  // The refused initialisation asks nothing; the only box is the run's own, at its end, for the
  // minor error it had.
  EXPECT_EQ(prompter.Texts().filter(QRegularExpression("^(?!The Runwright detected errors in this run\\.)")),
            QStringList());
  EXPECT_EQ(prompter.Texts().filter(QRegularExpression("^The Runwright detected errors in this run\\.")).size(), 1);
  EXPECT_TRUE(engine->bSequenceInitialised);
  EXPECT_TRUE(Shown().contains("Sequence stopped")) << Shown().toStdString();
  bool ok = false;
  EXPECT_LT(Records(ok).size(), 6u);
  ExpectReaderSafe(*sim);
}

// The run's header shows counts per second with halves rounded to the even neighbour.
TEST_F(Run, TheHeaderRoundsCountsPerSecondHalvesToEven) {
  sim->SetDeadTime(0);
  sim->SetCountRate(20.5);  // 41 counts over 2 s
  sim->SetValue("calledrate", 50000);
  seq.SeqOptions->BGCountTime = 2;
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Pause(1));
  RunIt();
  EXPECT_TRUE(display.Shown().contains("Dark Count   = 20 cts/s.")) << Shown().toStdString();
  EXPECT_TRUE(display.Shown().contains("Calib. LED = 50020 cts/s.")) << Shown().toStdString();
}


TEST_F(Run, ChangeSequenceOptionsEditsTheSequencesOwnOptions) {
  TpxSeqOptions* edited = nullptr;
  engine->Devices.EditSequenceOptions = [&](TpxSeqOptions& o) {
    edited = &o;
    o.DefaultComment = "edited";
    return true;
  };
  engine->ChangeSequenceOptions(seq);
  EXPECT_EQ(edited, seq.SeqOptions.get());
  EXPECT_EQ(seq.SeqOptions->DefaultComment, "edited");
}

TEST_F(Run, AutomaticDoseFillsTheRecordsAndKeepsTheCellsOwn) {
  Sar("1");
  seq.SeqOptions->AutomaticDose = true;
  // A beta calibration exactly one half-life (10,950 days) before the run: half the dose rate.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), clock.Now().timeZone());
  Config.nBetaCal = 0;
  Config.BetaCal[0].fDoseRate = 0.12f;
  Config.BetaCal[0].fDoseRateErr = 0.004f;
  Config.BetaCal[0].dtCalDate = double(epoch.msecsTo(clock.Now())) / 86400000.0 - 10950.0;
  auto* osl = dynamic_cast<TpxCommand*>(seq.Cell(3, 1));
  ASSERT_NE(osl, nullptr);
  osl->RunInfo->Irr_Time = 99;
  osl->RunInfo->An_Temp = 7;
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  QFile f(TSequenceEngine::RunDataFileName(dataFile));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray b = f.readAll();
  ASSERT_GE(b.size(), 507);
  // The first record (the OSL): the dose of the irradiation before it, the preheat before it.
  EXPECT_FLOAT_EQ(BinxAt<float>(b, 360), 2.0f);             // irradiation time
  EXPECT_EQ(BinxAt<uint8_t>(b, 364), 0);                     // beta
  EXPECT_NEAR(BinxAt<float>(b, 365), 0.06f, 1e-6);           // dose rate
  EXPECT_NEAR(BinxAt<float>(b, 369), 0.002f, 1e-7);          // its error
  EXPECT_FLOAT_EQ(BinxAt<float>(b, 346), 160.0f);            // preheat temperature
  // (An OSL record's anneal time is the cell's own hold time, whatever the dose.)
  // The cell keeps its own run information.
  EXPECT_FLOAT_EQ(osl->RunInfo->Irr_Time, 99.0f);
  EXPECT_FLOAT_EQ(osl->RunInfo->An_Temp, 7.0f);
}

// Before an illumination the filters go to their safe positions (each move followed by a status
// read), except for the bleaching light (light source 5); without a filter changer nothing moves.
// Safe positions that are not set stop the run before any line of the illumination, as a failure
// with its reason.
TEST_F(Run, SafeFiltersBeforeAnIlluminationButNotForTheBleachingLight) {
  struct TCase {
    const char* name;
    bool changer;
    int lightSource;
    int safe1, safe2;
    QStringList filters;  // the "FS" lines heard
    bool refused;
  };
  const std::vector<TCase> cases = {
      {"infrared diodes", true, 2, 3, 4, {"FS 1 3", "FS 2 4"}, false},
      {"blue diodes", true, 4, 2, 1, {"FS 1 2", "FS 2 1"}, false},
      {"halogen lamp", true, 1, 4, 4, {"FS 1 4", "FS 2 4"}, false},
      {"bleaching light", true, 5, 3, 4, {}, false},
      {"bleaching light, safe positions not set", true, 5, 0, 0, {}, false},
      {"no filter changer", false, 2, 0, 0, {}, false},
      {"safe positions not set", true, 2, 0, 0, {}, true},
  };
  // The caution before a run with the bleaching light is answered Yes.
  prompter.OnMessage = [](const TShownMessage& m) -> TModalResult {
    return m.sText.startsWith("Caution: the light from the bleaching source") ? mbYes : mrNone;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Config.bFltChanger = c.changer;
    Config.nSafeFlt1Pos = uint8_t(c.safe1);
    Config.nSafeFlt2Pos = uint8_t(c.safe2);
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    auto il = std::make_unique<TpxIllum>();
    il->LightSource = uint8_t(c.lightSource);
    il->Bl_Time = 5;
    il->Name = "Illumination";
    seq.SetCell(1, 1, std::move(il));
    ctr->Stop.ClearFatal();
    RunIt();
    const QStringList heard = Heard();
    EXPECT_EQ(heard.filter(QRegularExpression("^FS ")), c.filters) << heard.join(" | ").toStdString();
    // Each move is followed by the wait for the controller (a status byte 3 read), and both come
    // before the illumination's first line.
    for (const QString& l : c.filters) {
      const int at = int(heard.indexOf(l));
      EXPECT_EQ(heard.value(at + 1), QString("RS 3")) << l.toStdString();
      EXPECT_LT(at, int(heard.indexOf("PS 1")));
    }
    if (c.refused) {
      ASSERT_TRUE(ctr->bFatalError);
      EXPECT_TRUE(ctr->FatalErrorString.startsWith("Safe filter position is undefined occurred at "))
          << ctr->FatalErrorString.toStdString();
      EXPECT_TRUE(Shown().contains("Sequence stopped due to a run time failure"));
      EXPECT_FALSE(Shown().contains("Sequence stopped by user"));
      // Nothing of the illumination went out.
      EXPECT_FALSE(heard.contains("PS 1"));
    } else {
      EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
      EXPECT_TRUE(heard.contains("PS 1"));
      // The bleaching light is the lamp behind its shutter; the others a light source's "OS".
      EXPECT_EQ(heard.contains("LO"), c.lightSource == 5);
      EXPECT_EQ(!heard.filter(QRegularExpression("^OS ")).isEmpty(), c.lightSource != 5);
    }
    ExpectReaderSafe(*sim);
    QFile::remove(TSequenceEngine::RunDataFileName(dataFile));
  }
}

// The loop lines of a cell of raw lines, as the controller hears them.
TEST_F(Run, LoopLinesInARun) {
  struct TCase {
    const char* name;
    QStringList lines;
    QStringList heard;  // the "WT" lines heard, in order
  };
  const std::vector<TCase> cases = {
      {"count up", {"#LOOP 1 3", "WT #LOOPCOUNT", "#ENDLOOP"}, {"WT  1 ", "WT  2 ", "WT  3 "}},
      {"count down by the step", {"#loop 5 1 2", "WT #LOOPCOUNT", "#endloop"},
       {"WT  5 ", "WT  3 ", "WT  1 "}},
      {"step 0", {"#LOOP 1 2 0", "WT #LOOPCOUNT", "#ENDLOOP"}, {"WT  1 ", "WT  2 "}},
      {"a negative step", {"#LOOP 2 1 -1", "WT #LOOPCOUNT", "#ENDLOOP"}, {"WT  2 ", "WT  1 "}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    auto raw = std::make_unique<TpxBasic>();
    raw->lstBasics = c.lines;
    raw->Name = "Raw lines";
    seq.SetCell(1, 1, std::move(raw));
    RunIt();
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    QStringList wt;
    for (const QString& l : Heard())
      if (l.startsWith("WT")) wt << l;
    EXPECT_EQ(wt, c.heard);
  }
}

// Calls `f` from the event loop once the program clock has ticked `ticks` times more than now:
// a zero-time timer looks at every turn of the event loop.
class TAfterTicks {
public:
  TAfterTicks(const TTestClock& clock, qint64 ticks, std::function<void()> f)
      : Clock(clock), nAt(clock.TickCount() + ticks), F(std::move(f)) {
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (Clock.TickCount() < nAt) return;
      Timer.stop();
      F();
    });
    Timer.start(0);
  }

private:
  const TTestClock& Clock;
  qint64 nAt;
  std::function<void()> F;
  QTimer Timer;
};

TEST_F(Run, ALoopThatStepsPastItsEndEnds) {
  RawCell(seq, {"#LOOP 1 10 2", "WT #LOOPCOUNT", "#ENDLOOP", "WT 0.5"}, Set("1"));
  // A loop that went on past its end would show 11; stop it there so the test ends.
  OnLine = [&] {
    if (display.Shown().last().endsWith("WT  11 ")) engine->Stop();
  };
  RunIt();
  QStringList wt;
  for (const QString& l : Heard())
    if (l.startsWith("WT")) wt << l;
  // 1, 3, 5, 7, 9: the step from 9 would pass 10.
  EXPECT_EQ(wt, QStringList({"WT  1 ", "WT  3 ", "WT  5 ", "WT  7 ", "WT  9 ", "WT 0.5"}));
  EXPECT_FALSE(Shown().contains("Sequence stopped by user")) << Shown().toStdString();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
}

TEST_F(Run, ALoopWithoutBodyStepsPastItsEndAndTheBetaSourceGoesOff) {
  RawCell(seq, {"BI", "#LOOP 1 10 2", "#ENDLOOP"}, Set("1"));
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_FALSE(Shown().contains("Sequence stopped by user"));
  EXPECT_TRUE(Shown().contains("Ended at : ")) << Shown().toStdString();
  const QStringList heard = Heard();
  EXPECT_GT(heard.lastIndexOf("BC"), heard.indexOf("BI")) << heard.join("|").toStdString();
  ExpectReaderSafe(*sim);
  EXPECT_FALSE(ctr->bConnected);
}

TEST_F(Run, AStopReachesALoopOfLinesThatNeverWait) {
  // "#LF" sends nothing and waits for nothing: the loop would take ages to end by itself.
  RawCell(seq, {"BI", "HA", "LO", "#LOOP 1 1000000", "#LF", "#ENDLOOP", "WT 1"}, Set("1"));
  // The stop comes from the event loop (as a button's or Ctrl+C's would) once the clock has
  // ticked 20 times after the lamp's line: only a loop whose lines give the event loop a turn
  // gets there before the loop's end.
  std::unique_ptr<TAfterTicks> stop;
  OnLine = [&] {
    if (!stop && display.Shown().last().endsWith("  LO"))
      stop = std::make_unique<TAfterTicks>(clock, 20, [this] { engine->Stop(); });
  };
  RunIt();
  ASSERT_TRUE(stop);
  EXPECT_TRUE(Shown().contains("Sequence stopped by user")) << Shown().toStdString();
  const QStringList heard = Heard();
  // The line after the loop never went out: the stop ended the loop.
  EXPECT_FALSE(heard.contains("WT 1")) << heard.join("|").toStdString();
  EXPECT_GT(heard.lastIndexOf("BC"), heard.indexOf("BI")) << heard.join("|").toStdString();
  ExpectReaderSafe(*sim);
  EXPECT_FALSE(ctr->bConnected);
}

// A line the reader refused that nobody asked about (no error trapping) leaves its error code
// with the reader: the end of the run reads it, which clears it, and shows it; the next run, with
// error trapping, does not stop at its first line.
TEST_F(Run, TheEndOfARunReadsAndShowsTheErrorTheReaderHolds) {
  RawCell(seq, {"WT 1", "PS 99"}, Set("1"));
  seq.SeqOptions->ErrorTrapping = false;
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(Shown().contains("At the end of the run the reader reported Byte 4 - Error #112 :Invalid command "
                               "parameter value"))
      << Shown().toStdString();
  EXPECT_EQ(sim->ErrorCode(), 0);
  RawCell(seq, {"WT 1"}, Set("1"));
  seq.SeqOptions->ErrorTrapping = true;
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_FALSE(Shown().contains("At the end of the run the reader reported")) << Shown().toStdString();
}

TEST_F(Run, ALoopLineWithoutNumbersIsAFatalError) {
  seq.SetSetOptions(1, Set("1"));
  auto raw = std::make_unique<TpxBasic>();
  raw->lstBasics = {"WT 1", "#LOOP one 3", "WT #LOOPCOUNT", "#ENDLOOP"};
  raw->Name = "Raw lines";
  seq.SetCell(1, 1, std::move(raw));
  RunIt();
  ASSERT_TRUE(ctr->bFatalError);
  EXPECT_TRUE(ctr->FatalErrorString.startsWith("The loop line \"#LOOP one 3\" does not give whole numbers occurred at "))
      << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(ctr->FatalErrorString.contains("The last two commands issued were \"WT 1\"\n\rand \"#LOOP one 3\""));
  EXPECT_EQ(Heard().filter(QRegularExpression("^WT")), QStringList({"WT 1"}));
  ExpectReaderSafe(*sim);
}

}  // namespace

namespace {

// An XRF cell's record keeps the dead time of the spectrum it stores, as the run's XRF window
// measured it: a quarter of the fast counts missing from the slow ones is 25 %.
TEST_F(Run, AnXRFRecordHoldsTheDeadTimeOfItsSpectrum) {
  TSimDpp dpp;
  dpp.fFastRate = 10000;
  dpp.fSlowRate = 7500;
  TSimMiniX minix;
  SetDppApi(&dpp);
  SetMiniXLib(&minix);
  TfrmXRFcontrol window;
  TfrmXRFcontrol* const before = frmXRFcontrol;
  frmXRFcontrol = &window;
  struct TRestore {
    TfrmXRFcontrol* before;
    ~TRestore() {
      frmXRFcontrol = before;
      SetMiniXLib(nullptr);
      SetDppApi(nullptr);
    }
  } restore{before};

  seq.SetSetOptions(1, Set("1"));
  auto xrf = std::make_unique<TpxXRF>();
  xrf->AcqTime = 2;
  xrf->NPoints = 64;
  xrf->HighVoltage = 40;
  xrf->XrayCurrent = 99;
  xrf->Name = "XRF";
  seq.SetCell(1, 1, std::move(xrf));
  RunIt();
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  bool ok = false;
  const std::vector<TRec> recs = Records(ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(recs.size(), 1u) << Shown().toStdString();
  EXPECT_EQ(recs[0].points, 64);
  EXPECT_FLOAT_EQ(recs[0].xrfDeadTime, 25.0f);
  EXPECT_FALSE(minix.HighVoltageOn());
}

}  // namespace

namespace {

// The folder for the attachments' files (the data file's folder + its stem) is made only for a
// sequence that uses an attachment, and only such a sequence is refused when it cannot be made.
TEST_F(Run, TheDataFolderIsMadeOnlyForASequenceWithAnAttachment) {
  const struct {
    const char* name;
    bool attachment;  // an XRF cell besides the SAR cells
    bool blocked;     // a plain file where the folder would be
    bool folder;      // the folder exists after the run
    bool refused;
  } cases[] = {
      {"no attachment", false, false, false, false},
      {"no attachment, a file of that name", false, true, false, false},
      {"XRF", true, false, true, false},
      {"XRF, a file of that name", true, true, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    Sar("1");
    if (c.attachment) {
      auto xrf = std::make_unique<TpxXRF>();
      xrf->AcqTime = 1;
      xrf->NPoints = 16;
      xrf->Name = "XRF";
      seq.SetCell(5, 1, std::move(xrf));
    }
    const QString stem = QStringLiteral("run%1").arg(++n);
    dataFile = machine.Path("data/" + stem);
    if (c.blocked) TTempMachine::WriteFile(dataFile, "a file, not a folder");
    prompter.Shown.clear();
    ctr->Stop.ClearFatal();
    RunIt();
    EXPECT_EQ(QFileInfo(dataFile).isDir(), c.folder);
    if (c.refused) {
      EXPECT_EQ(prompter.LastText(), "The data folder " + dataFile + "/ cannot be made. The sequence will "
                                     "not be started.");
      EXPECT_TRUE(Heard().isEmpty());
      EXPECT_FALSE(QFile::exists(dataFile + ".binx"));
    } else {
      bool ok = false;
      const std::vector<TRec> recs = ReadBinx(dataFile + ".binx", ok);
      EXPECT_TRUE(ok);
      // The OSL and the TL of position 1 (an XRF without its device stops the run after them).
      EXPECT_EQ(recs.size(), 2u) << Shown().toStdString();
    }
    if (c.blocked) {
      EXPECT_TRUE(QFileInfo(dataFile).isFile());
    }
  }
}

// Every cell that can select an attachment section, and raw lines with attachment lines, get
// the attachments' folder; a spectrometer TOL also gets the spectrometer's check at the start.
TEST_F(Run, EveryCellThatCanWriteAttachmentFilesGetsTheDataFolder) {
  int spectrometerStarts = 0;
  engine->Devices.StartSpectrometer = [&] { ++spectrometerStarts; };
  const auto tol = [](int unit) {
    auto t = std::make_unique<TpxTOL>();
    t->DUnit = uint8_t(unit);
    t->LightSource = 2;
    t->NPoints = 10;
    t->High = 50;
    t->Name = "TOL";
    return std::unique_ptr<TpxCO>(std::move(t));
  };
  const auto raw = [](const QStringList& lines) {
    auto b = std::make_unique<TpxBasic>();
    b->lstBasics = lines;
    b->Name = "Raw lines";
    return std::unique_ptr<TpxCO>(std::move(b));
  };
  const struct {
    const char* name;
    std::function<std::unique_ptr<TpxCO>()> cell;
    bool folder;
    int spectrometerChecks;
  } cases[] = {
      {"TOL on the spectrometer", [&] { return tol(210); }, true, 1},
      {"TOL on the camera", [&] { return tol(150); }, true, 0},
      {"raw lines with a photograph", [&] { return raw({"WT 1", "%CAM"}); }, true, 0},
      {"raw lines without attachment lines", [&] { return raw({"WT 1"}); }, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    seq.SetCell(1, 1, c.cell());
    dataFile = machine.Path(QStringLiteral("data/cell%1").arg(++n));
    spectrometerStarts = 0;
    ctr->Stop.ClearFatal();
    RunIt();
    EXPECT_EQ(QFileInfo(dataFile).isDir(), c.folder);
    EXPECT_EQ(engine->LastRun().sDataDir.isEmpty(), !c.folder);
    EXPECT_EQ(spectrometerStarts, c.spectrometerChecks);
    // Whatever stopped the run, it was not a missing folder.
    EXPECT_FALSE(ctr->FatalErrorString.contains("No data folder is set")) << ctr->FatalErrorString.toStdString();
  }
}

// A second run with the same data-file name keeps the first run's attachments' folder under the
// number its data file is kept under; the number skips those a file or a folder already has.
TEST_F(Run, ASecondRunKeepsTheFirstRunsAttachmentFolderWithItsDataFile) {
  const struct {
    const char* name;
    bool attachment;     // the new run writes into the folder
    bool oldDataFile;    // the earlier run's data file is there
    const char* keptAs;  // where the earlier folder's file then is
  } cases[] = {
      {"data file and folder", true, true, "data/sar1.bak3/sar1_01_01_01.tif"},
      {"only the folder", true, false, "data/sar1.bak3/sar1_01_01_01.tif"},
      {"no attachment: the folder stays", false, true, "data/sar1/sar1_01_01_01.tif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(machine.Path("data")).removeRecursively();
    TTempMachine::WriteFile(machine.Path("data/sar1.bak1.binx"), "oldest run");
    QDir().mkpath(machine.Path("data/sar1.bak2"));  // a folder alone takes its number too
    if (c.oldDataFile) TTempMachine::WriteFile(machine.Path("data/sar1.binx"), "older run");
    TTempMachine::WriteFile(machine.Path("data/sar1/sar1_01_01_01.tif"), "older picture");
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    auto b = std::make_unique<TpxBasic>();
    b->lstBasics = c.attachment ? QStringList{"WT 1", "%SPECT Cool"} : QStringList{"WT 1"};
    b->Name = "Raw lines";
    seq.SetCell(1, 1, std::move(b));
    ctr->Stop.ClearFatal();
    RunIt();
    EXPECT_EQ(TTempMachine::ReadFile(machine.Path(c.keptAs)), "older picture");
    EXPECT_EQ(TTempMachine::ReadFile(machine.Path("data/sar1.bak1.binx")), "oldest run");
    if (c.oldDataFile) {
      EXPECT_EQ(TTempMachine::ReadFile(machine.Path("data/sar1.bak3.binx")), "older run");
    }
    if (c.attachment) {
      EXPECT_TRUE(QFileInfo(machine.Path("data/sar1")).isDir());
      EXPECT_FALSE(QFileInfo::exists(machine.Path("data/sar1/sar1_01_01_01.tif")));
      EXPECT_EQ(display.Shown().contains("The existing data folder sar1 was kept as sar1.bak3"), true)
          << display.Shown().join("\n").toStdString();
    }
    EXPECT_EQ(display.Shown().contains("The existing data file sar1.binx was kept as sar1.bak3.binx"),
              c.oldDataFile);
  }
}

// The records a run cannot append to the data file go to a rescue file beside it or, when that
// folder cannot be written either, in the user's data folder; the run ends as a failure with the
// count and the place on the display. The data file is taken away after its first record, in a
// way that defeats root as well.
TEST_F(Run, RecordsThatCannotBeAppendedGoToARescueFile) {
  const QString tmp = machine.Path("tmp"), user = machine.Path("user");
  QDir().mkpath(tmp);
  TRescueFolders folders(tmp, user);

  const struct {
    const char* name;
    // Takes the data file `binx` away; where its records then are.
    std::function<QString(const QString& binx)> sabotage;
    bool beside;  // the rescue file is beside the data file, else in the user's data folder
  } cases[] = {
      {"the data file became a folder",
       [](const QString& binx) {
         QFile::rename(binx, binx + ".kept");
         QDir().mkpath(binx);
         return binx + ".kept";
       },
       true},
      {"the data file's folder became a file",
       [](const QString& binx) {
         const QString dir = QFileInfo(binx).path();
         QDir().rename(dir, dir + ".kept");
         TTempMachine::WriteFile(dir, "a file, not a folder");
         return dir + ".kept/" + QFileInfo(binx).fileName();
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    Sar("1-4");  // 8 records: the OSL and the TL of four positions
    const QString folder = machine.Path(QStringLiteral("rescue%1").arg(++n));
    QDir().mkpath(folder);
    dataFile = folder + "/sar1";
    const QString binx = dataFile + ".binx";
    QString kept;
    OnLine = [&] {
      if (kept.isEmpty() && QFileInfo(binx).isFile() && QFileInfo(binx).size() > 0) kept = c.sabotage(binx);
    };
    ctr->Stop.ClearFatal();
    RunIt();
    OnLine = [] {};
    ASSERT_FALSE(kept.isEmpty());
    bool ok = false;
    const std::vector<TRec> inFile = ReadBinx(kept, ok);
    EXPECT_TRUE(ok);
    ASSERT_GE(inFile.size(), 1u);
    ASSERT_LT(inFile.size(), 8u);
    const QDir where(c.beside ? folder : user + "/Helmdeck");
    const QStringList rescued = where.entryList({"sar1*rescue*"}, QDir::Files);
    ASSERT_EQ(rescued.size(), 1) << where.entryList().join(" ").toStdString() << Shown().toStdString();
    const QString rescue = where.filePath(rescued[0]);
    const std::vector<TRec> inRescue = ReadBinx(rescue, ok);
    EXPECT_TRUE(ok);
    // None lost, none twice.
    EXPECT_EQ(inFile.size() + inRescue.size(), 8u);
    std::vector<std::pair<int, int>> all;
    for (const auto* list : {&inFile, &inRescue})
      for (const TRec& r : *list) all.emplace_back(r.run, r.position);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    // The run failed, and says how many records and where they are.
    EXPECT_TRUE(ctr->bFatalError);
    const QString missing = QString::number(8 - int(inFile.size())) + " record(s) could not be written";
    EXPECT_TRUE(Shown().contains(missing)) << Shown().toStdString();
    EXPECT_TRUE(Shown().contains(rescue)) << Shown().toStdString();
    ExpectReaderSafe(*sim);
    QFile::remove(rescue);
  }
}

// Another program changes the data file under a run (whole records cut away, the file removed, the
// file saved again with a comment changed): the run goes on appending to it; every record it
// measured that the file does not hold is in the rescue file, none twice and none lost, byte for
// byte the record measured; and the summary counts what each file holds.
TEST_F(Run, RecordsTheDataFileLostGoToTheRescueFileAndTheSummaryCountsWhatEachHolds) {
  const QString tmp = machine.Path("tmp"), user = machine.Path("user");
  QDir().mkpath(tmp);
  TRescueFolders folders(tmp, user);
  const struct {
    const char* name;
    // Changes the data file `binx` (its bytes now in `bytes`) as another program would.
    std::function<void(const QString& binx, QByteArray bytes)> change;
    QString said;    // what the run display tells
    bool rescues;    // records go to the rescue file
  } cases[] = {
      {"whole records cut away",
       [](const QString& binx, QByteArray b) {
         TTempMachine::WriteFile(binx, b.left(BinxAt<int32_t>(b, 2)));  // the first record alone
       },
       "The data file \"sar1.binx\" no longer holds 2 record(s) it was given earlier in this run", true},
      {"removed", [](const QString& binx, QByteArray) { QFile::remove(binx); },
       "The data file \"sar1.binx\" was not there any more: it was made anew", true},
      {"saved again with a comment changed",
       [](const QString& binx, QByteArray b) {
         const int last = int(b.size()) - BinxAt<int32_t>(b, b.size() - (507 + 4 * kOslPoints) + 2);
         b[last + 127] = 'X';
         QFile::remove(binx);
         TTempMachine::WriteFile(binx, b);
       },
       {}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    Sar("1-6");  // 12 records: the OSL and the TL of six positions
    const QString folder = machine.Path(QStringLiteral("changed%1").arg(++n));
    QDir().mkpath(folder);
    dataFile = folder + "/sar1";
    const QString binx = dataFile + ".binx";
    QByteArray before;  // the file as the run had written it when it was changed
    OnLine = [&] {
      bool ok = false;
      if (before.isEmpty() && QFileInfo(binx).isFile() && ReadBinx(binx, ok).size() >= 3 && ok) {
        before = TTempMachine::ReadFile(binx);
        c.change(binx, before);
      }
    };
    ctr->Stop.ClearFatal();
    RunIt();
    OnLine = [] {};
    ASSERT_FALSE(before.isEmpty());
    bool ok = false;
    const std::vector<TRec> inFile = ReadBinx(binx, ok);
    EXPECT_TRUE(ok);
    const QStringList rescued = QDir(folder).entryList({"sar1*rescue*"}, QDir::Files);
    std::vector<TRec> inRescue;
    if (c.rescues) {
      ASSERT_EQ(rescued.size(), 1) << Shown().toStdString();
      inRescue = ReadBinx(QDir(folder).filePath(rescued[0]), ok);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(Shown().contains(c.said)) << Shown().toStdString();
      EXPECT_TRUE(ctr->bFatalError);
    } else {
      EXPECT_TRUE(rescued.isEmpty());
      EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    }
    // Every record the run measured once, in one file or the other.
    std::vector<std::pair<int, int>> all;
    for (const std::vector<TRec>* list : {&inFile, &std::as_const(inRescue)})
      for (const TRec& r : *list) all.emplace_back(r.run, r.position);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 12u) << Shown().toStdString();
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    // The records the change took away are in the rescue file as the run had written them.
    const QByteArray after = TTempMachine::ReadFile(binx);
    const std::vector<TRec> written = [&] {
      TTempMachine::WriteFile(folder + "/before.binx", before);
      bool k = false;
      return ReadBinx(folder + "/before.binx", k);
    }();
    for (const TRec& w : written) {
      const bool kept = std::any_of(inFile.begin(), inFile.end(), [&](const TRec& r) { return RescueIdentity(r) == RescueIdentity(w); });
      const bool saved = std::any_of(inRescue.begin(), inRescue.end(), [&](const TRec& r) { return RescueIdentity(r) == RescueIdentity(w); });
      EXPECT_TRUE(kept != saved || (!c.rescues && kept)) << w.run << "/" << w.position;
    }
    // The summary counts what each file holds.
    const TRunOutcome& o = engine->LastRun();
    EXPECT_EQ(o.nRecords, 12);
    EXPECT_EQ(o.nWritten, int(inFile.size()));
    EXPECT_EQ(o.nRescued, int(inRescue.size()));
    EXPECT_EQ(o.nLost, 0);
    if (c.rescues) {
      EXPECT_TRUE(Shown().contains(QString::number(inRescue.size()) + " record(s) could not be written to the data file"))
          << Shown().toStdString();
    }
    ExpectReaderSafe(*sim);
  }
}

// A full or vanishing file system under a run: the failure is on the run display when it
// happens, and each record the data file cannot take is in the rescue file (in the user's data
// folder) at once, while the run goes on; where no rescue file can be written either, the run
// stops there, the reader safe, instead of measuring the remaining aliquots.
TEST_F(Run, AFullOrVanishingDiskIsToldAtOnceAndTheRecordsRescuedAsTheyCome) {
  const struct {
    const char* name;
    bool vanish;     // the file system goes away, else it is full
    bool allFull;    // the user's data folder and the temporary folder are on the full disk too
  } cases[] = {
      {"a full disk", false, false},
      {"a vanishing disk", true, false},
      {"a full disk with nowhere to rescue", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFullDisk disk(1024 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    QDir().mkpath(disk.Path("data"));
    QDir().mkpath(machine.Path("tmp"));
    const QString user = c.allFull ? disk.Path("user") : machine.Path("user");
    TRescueFolders folders(c.allFull ? disk.Path("tmp") : machine.Path("tmp"), user);
    if (c.allFull) QDir().mkpath(disk.Path("tmp"));
    seq.ClearGrid();
    Sar("1-4");
    dataFile = disk.Path("data/sar1");
    const QString binx = dataFile + ".binx";
    bool struck = false;
    int failureLine = -1, rescueLine = -1, nRescuedFirst = 0;
    OnLine = [&] {
      const QStringList shown = display.Shown();
      if (!struck && QFileInfo(binx).isFile() && QFileInfo(binx).size() > 0) {
        struck = true;
        if (c.vanish) disk.Vanish();
        else ASSERT_TRUE(disk.Fill());
      }
      const QString& last = shown.last();
      if (failureLine < 0 && last.startsWith("The data file " + binx + " cannot take the records: "))
        failureLine = int(shown.size()) - 1;
      if (rescueLine < 0 && last.contains("record(s) that the data file does not hold were saved in ")) {
        rescueLine = int(shown.size()) - 1;
        bool ok = false;
        nRescuedFirst = int(ReadBinx(last.section(" were saved in ", 1).chopped(1), ok).size());
        EXPECT_TRUE(ok);
      }
    };
    ctr->Stop.ClearFatal();
    RunIt();
    OnLine = [] {};
    ASSERT_TRUE(struck);
    const QStringList shown = display.Shown();
    const int ended = int(shown.indexOf(QRegularExpression("^Ended at : .*")));
    ASSERT_GE(ended, 0);
    ASSERT_GE(failureLine, 0) << Shown().toStdString();
    EXPECT_LT(failureLine, ended);  // told when it happened, not at the end
    EXPECT_TRUE(ctr->bFatalError);
    const TRunOutcome& o = engine->LastRun();
    ExpectReaderSafe(*sim);
    if (c.allFull) {
      // Nothing takes the records: the run stops at the first one no file took.
      EXPECT_LT(rescueLine, 0);
      EXPECT_TRUE(ctr->FatalErrorString.contains("nor to a rescue file")) << ctr->FatalErrorString.toStdString();
      EXPECT_TRUE(ctr->FatalErrorString.contains("the run was stopped")) << ctr->FatalErrorString.toStdString();
      EXPECT_LT(o.nRecords, 8) << Shown().toStdString();
      EXPECT_EQ(o.nLost, 1);  // the record no file took was the last one measured
      EXPECT_EQ(o.nWritten + o.nLost, o.nRecords);
      continue;
    }
    // Rescued at once, while the run measured on, and in the user's data folder.
    ASSERT_GE(rescueLine, 0) << Shown().toStdString();
    EXPECT_LT(rescueLine, ended);
    EXPECT_GE(nRescuedFirst, 1);
    EXPECT_EQ(o.nRecords, 8);
    EXPECT_EQ(o.RescueFiles, QStringList{user + "/Helmdeck/sar1.rescue.binx"});
    bool ok = false;
    const std::vector<TRec> inRescue = ReadBinx(user + "/Helmdeck/sar1.rescue.binx", ok);
    EXPECT_TRUE(ok);
    std::vector<TRec> inFile;
    if (!c.vanish) {
      disk.Free();
      inFile = ReadBinx(binx, ok);
      EXPECT_TRUE(ok);
    }
    EXPECT_EQ(o.nWritten, int(inFile.size()));
    EXPECT_EQ(o.nRescued, int(inRescue.size()));
    EXPECT_EQ(o.nLost, 0);
    std::vector<std::pair<int, int>> all;
    for (const std::vector<TRec>* list : {&std::as_const(inFile), &inRescue})
      for (const TRec& r : *list) all.emplace_back(r.run, r.position);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    // What a vanished disk held is rescued too: the file it was on no longer holds it.
    if (c.vanish) {
      EXPECT_EQ(inRescue.size(), 8u);
    }
    QDir(user).removeRecursively();
  }
}

}  // namespace

namespace {

// The vacuum option: the chamber is evacuated (the wait for status byte 1 bit 1 polls the
// reader), closed and flooded with nitrogen for 120 s before the initialisation cell; without the
// option, or with a stop asked while the run header is written, none of it is sent.
TEST_F(Run, TheVacuumPurgeComesBeforeTheFirstCell) {
  const struct {
    const char* name;
    bool vacuum;
    bool stopFirst;
    bool purged;
  } cases[] = {
      {"no vacuum", false, false, false},
      {"vacuum", true, false, true},
      {"vacuum, stopped during the run header", true, true, false},
  };
  const QStringList purge = {"VO", "VC", "NO", "PA 120", "NC"};
  // The lines that open the pump or the valve (the end of a run closes both).
  const QStringList opening = {"VO", "NO", "PA 120"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seq.ClearGrid();
    Sar("1");
    seq.SeqOptions->Vacuum = c.vacuum;
    QStringList captions;
    engine->Devices.RunCaption = [&](const QString& t) { captions << t; };
    ctr->Stop.ClearFatal();
    RunIt(600, [&] {
      if (c.stopFirst && display.Shown().last().startsWith("Sequence Name: ")) engine->Stop();
    });
    OnLine = [] {};
    const QStringList heard = Heard();
    int at = -1;
    for (const QString& line : purge) {
      const int i = int(heard.indexOf(line, at + 1));
      if (c.purged) {
        EXPECT_GT(i, at) << line.toStdString() << "\n" << heard.join(" | ").toStdString();
      } else if (opening.contains(line)) {
        EXPECT_EQ(heard.indexOf(line), -1) << line.toStdString();
      }
      if (i >= 0) at = i;
    }
    EXPECT_EQ(captions.contains("Current operation:  Evacuating chamber"), c.purged);
    EXPECT_EQ(captions.contains("Current operation:  Flooding chamber with nitrogen"), c.purged);
    if (c.purged) {
      // The vacuum wait read status byte 1 until the pump was down, before the valve closed.
      const int vo = int(heard.indexOf("VO")), vc = int(heard.indexOf("VC"));
      EXPECT_GT(int(heard.mid(vo, vc - vo).count("RS 1")), 0) << heard.join(" | ").toStdString();
      // The chamber is flooded before the first cell moves the carousel.
      const int first = int(heard.indexOf(QRegularExpression("PS \\d+")));
      EXPECT_LT(int(heard.indexOf("NC")), first);
      EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    }
    EXPECT_EQ(sim->Value("vacuum"), 0);
    QFile::remove(TSequenceEngine::RunDataFileName(dataFile));
  }
}

// A cell that asks for nitrogen opens the valve though the sequence has no vacuum option: a
// stop while it flows closes the valve at the end of the run all the same.
TEST_F(Run, AStopWhileNitrogenFlowsClosesTheValveWithoutTheVacuumOption) {
  seq.SeqOptions->Vacuum = false;
  seq.SetSetOptions(1, Set("1"));
  auto p = Pause(30);
  p->Nitrogen.snFlow = 2;
  p->Nitrogen.nSeconds = 5;
  p->Nitrogen.bStop = true;
  seq.SetCell(1, 1, std::move(p));
  bool stopped = false;
  RunIt(600, [&] {
    if (!stopped && display.Shown().last().endsWith("  WT 30")) {
      stopped = true;
      EXPECT_EQ(sim->Value("n2"), 1);
      engine->Stop();
    }
  });
  ASSERT_TRUE(stopped) << Shown().toStdString();
  EXPECT_TRUE(Shown().contains("Sequence stopped by user")) << Shown().toStdString();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sim->Value("n2"), 0);
  const QStringList heard = Heard();
  EXPECT_GT(heard.lastIndexOf("NC"), heard.indexOf("NO")) << heard.join("|").toStdString();
  EXPECT_EQ(sim->Value("vacuum"), 0);
}

// A stop during a hot preheat: the end of the run lowers the lift only once the sample has cooled
// to the sequence's lift temperature (the sample cools slowly here: 1 °C/s, so that the lines
// before the lift's take less time than the cooling).
TEST_F(Run, AfterAStopWhileHotTheLiftGoesDownAtTheLiftTemperature) {
  sim->SetCoolRate(1);
  seq.SeqOptions->RaiseLiftTemp = 60;
  seq.SetSetOptions(1, Set("1"));
  auto ph = std::make_unique<TpxPreHeat>();
  ph->An_Temp = 200;
  ph->An_Time = 30;
  ph->Rate = 5;
  ph->Name = "Preheat";
  seq.SetCell(1, 1, std::move(ph));
  double hot = 0;
  RunIt(600, [&] {
    if (hot == 0 && display.Shown().last().endsWith("  WT 30")) {
      hot = sim->Temperature(1);
      engine->Stop();
    }
  });
  ASSERT_GT(hot, 150) << Shown().toStdString();
  EXPECT_TRUE(Shown().contains("Sequence stopped by user")) << Shown().toStdString();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(sim->Value("lift"), 0);
  const double atLift = sim->LiftDownTemperature();
  EXPECT_GE(atLift, 0) << "no lift-down line came";
  EXPECT_LE(atLift, 60.0);
}

// A second way for the reader to hold a code at the end: a failure (byte 5) it reported during a
// run that was stopped. The end of the run reads it, which clears it, and shows it.
TEST_F(Run, TheEndOfAStoppedRunReadsAndShowsTheFailureTheReaderHolds) {
  Sar("1");
  bool stopped = false;
  RunIt(600, [&] {
    if (!stopped && display.Shown().last().endsWith("  LU")) {
      stopped = true;
      sim->SetFailureCode(3);
      engine->Stop();
    }
  });
  ASSERT_TRUE(stopped) << Shown().toStdString();
  EXPECT_TRUE(Shown().contains("Sequence stopped by user")) << Shown().toStdString();
  EXPECT_TRUE(Shown().contains(
      "At the end of the run the reader reported Byte 5 - Error #3 :Time-out while changing lift state"))
      << Shown().toStdString();
  EXPECT_EQ(sim->FailureCode(), 0);
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
}

}  // namespace
