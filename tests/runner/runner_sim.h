#pragma once
// The sequence engine on a controller link against the simulated controller, with the shipped
// command files in the program folder and test hooks for the attachments.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <array>
#include <functional>
#include <memory>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "model/cells/basic.h"
#include "model/cells/illum.h"
#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/preheat.h"
#include "model/cells/tl.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_setup.h"
#include "runner/run_display.h"
#include "runner/sequence_engine.h"
#include "support/sim_fixture.h"

// A raw-lines cell as the only cell of a one-position sequence.
inline void RawCell(TpxSeqClass& seq, const QStringList& lines, std::unique_ptr<TpxSetOptions> set) {
  seq.ClearGrid();
  seq.SetSetOptions(1, std::move(set));
  auto raw = std::make_unique<TpxBasic>();
  raw->lstBasics = lines;
  raw->Name = "Raw lines";
  seq.SetCell(1, 1, std::move(raw));
}

// The automated head's changers for the life of a scope: lower filters 11..14 and upper filters
// 21..24 at positions 1..4; detector positions 1..3 as given; every combination allowed.
struct TScopedCellSetup {
  explicit TScopedCellSetup(std::array<int, 4> dets = {0, 31, 32, 100}) {
    TSequenceSetup& s = Setup();
    s = TSequenceSetup();
    s.unFlt1ID = {0, 11, 12, 13, 14};
    s.unFlt2ID = {0, 21, 22, 23, 24};
    s.nDetID = dets;
    s.nValidComb = 1;
    s.ValidComb[1].bChecked = true;
    SetSequenceSetupSource([] { return Setup(); });
  }
  ~TScopedCellSetup() { SetSequenceSetupSource(nullptr); }
  TScopedCellSetup(const TScopedCellSetup&) = delete;
  TScopedCellSetup& operator=(const TScopedCellSetup&) = delete;
  static TSequenceSetup& Setup() {
    static TSequenceSetup setup;
    return setup;
  }
};

class RunnerSimTest : public TSimTest {
protected:
  // The reader's own times (turntable steps, counts) as they are, on the fast test clock.
  RunnerSimTest() { SimOptions.fTimeScale = 1.0; }
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {"TLQNLL.CMD", "USERQNLL.CMD"}) {
      QFile f(QCoreApplication::applicationDirPath() + "/" + name);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
      TTempMachine::WriteFile(machine.ProgramDir() + "/" + name, f.readAll());
    }
    // 5.0 s a position: the simulator's 2 s step (about 3.5 s with the completion polls) is a
    // 48-position carousel, a 6 s step a 24-position one.
    Config.nCarouselTiming = 50;
    ctr = std::make_unique<TIn_Ctr>();
    ctr->pMemo = &memo;
    engine = std::make_unique<TSequenceEngine>(*ctr);
    engine->Devices.PhotonTimerInstalled = [this](int, int& res) {
      res = nBaseRes;
      return bPTThere;
    };
    engine->Devices.SampleCameraConnected = [] { return true; };
    engine->Devices.StartSpectrometer = [] {};
    engine->Devices.FocusPositionWarning = [](int, int& pos, float) {
      pos = 1000;
      return false;
    };
    engine->Devices.NoQuestions = [this] { return bNoQuestions; };
    engine->StartWindow.CountDown = [this](int) { return nCountDownResult; };
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
    seq.SEQFile = machine.Path("seqs/sar.SEQ");
  }
  void TearDown() override {
    engine.reset();
    ctr.reset();
    TSimTest::TearDown();
  }

  static std::unique_ptr<TpxSetOptions> Set(const QString& interval) {
    auto s = std::make_unique<TpxSetOptions>();
    s->SampleInterval = interval;
    s->GetInterval(interval, true);
    return s;
  }
  // A pulsed-OSL measurement with the blue diodes, 10 channels over 2 s at 50 %, on detector
  // `det` behind filters `flt1` and `flt2`; the photon timer as `photonTimer` says.
  static std::unique_ptr<TpxPOSL> BluePosl(bool photonTimer, int det = 0, int flt1 = 0, int flt2 = 0) {
    auto posl = std::make_unique<TpxPOSL>();
    posl->PTenabled = photonTimer;
    posl->LightSource = 4;
    posl->DUnit = uint8_t(det);
    posl->Flt1 = uint16_t(flt1);
    posl->Flt2 = uint16_t(flt2);
    posl->NPoints = 10;
    posl->High = 2;
    posl->LightPower = 50;
    posl->Name = "POSL";
    return posl;
  }
  // The same on the automated head (period 1 ms, on 0.5 ms, gate 0.6 to 0.9 ms), detector 31
  // behind filters 11 and 21.
  static std::unique_ptr<TpxCPOSL> BlueHeadPosl(bool photonTimer) {
    auto cp = std::make_unique<TpxCPOSL>();
    cp->PTenabled = photonTimer;
    cp->LightSource = 4;
    cp->DUnit = 31;
    cp->Flt1 = 11;
    cp->Flt2 = 21;
    cp->NPoints = 10;
    cp->High = 2;
    cp->LightPower = 50;
    cp->StimPeriod = 0.001f;
    cp->OnTime = 0.0005f;
    cp->GateStart = 0.0006f;
    cp->GateEnd = 0.0009f;
    cp->Name = "CPOSL";
    return cp;
  }
  static std::unique_ptr<TpxCO> Pause(float seconds) {
    auto p = std::make_unique<TpxPause>();
    p->An_Time = seconds;
    p->Name = "Pause";
    return p;
  }

  TStringsMemo memo;
  std::unique_ptr<TIn_Ctr> ctr;
  std::unique_ptr<TSequenceEngine> engine;
  TpxSeqClass seq;
  bool bPTThere = true;
  int nBaseRes = 250;
  bool bNoQuestions = false;
  int nCountDownResult = 6;
};

// Whole runs: the reader's model time at 1/100 of the program clock (a run of minutes takes
// seconds), the data file "data/sar1" and a plain run display.
class RunnerRunSimTest : public RunnerSimTest {
protected:
  RunnerRunSimTest() { SimOptions.fTimeScale = 0.01; }
  void SetUp() override {
    RunnerSimTest::SetUp();
    if (HasFatalFailure()) return;
    dataFile = machine.Path("data/sar1");
    display.Memo.OnLine = [this](const QString&) { OnLine(); };
  }

  // Initialises and runs the sequence; `onLine`, when given, becomes `OnLine` from the run on (not
  // during the checks).
  void RunIt(int duration = 600, std::function<void()> onLine = {}) {
    ASSERT_TRUE(engine->InitialiseSequence(seq)) << prompter.Texts().join("|").toStdString();
    // The checks end with the "CA" of their disconnect: let the controller take it before the
    // run's own lines are counted.
    WaitFor([&] { return sim->HeardLines().value(sim->HeardLines().size() - 1) == "CA"; });
    sim->ClearReceived();
    if (onLine) OnLine = std::move(onLine);
    engine->RunSequence(seq, dataFile, display, duration);
  }

  // A question on the carousel's size gets Cancel; every other box its safe answer.
  void CancelCarouselQuestions() {
    prompter.OnMessage = [](const TShownMessage& m) -> TModalResult {
      return m.sText.contains("carousel") ? TModalResult(mbCancel) : mrNone;
    };
  }

  // Reads the sample sequence afresh; for `shortRun`, only its preheat and first OSL.
  bool ReadSample(bool shortRun) {
    seq.ClearGrid();
    seq.SEQFile = QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data/sample-sar.SEQ");
    if (!seq.ReadFromFile()) return false;
    if (shortRun)
      for (int run = 3; run <= 6; ++run) seq.SetCell(run, 1, nullptr);
    return true;
  }

  // Called for every run-display line, the line the last of `display.Shown()` (tests act on a
  // line here).
  std::function<void()> OnLine = [] {};
  QString dataFile;
  TPlainRunDisplay display;
};
