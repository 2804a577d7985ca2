// One cell of a run against the simulated reader: the detector, focus and filter positions sent
// before a measurement, the photon-timer files around a pulsed-OSL measurement, and the safe
// filter positions before an illumination.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "attachments/photon_timer/sim_9353.h"
#include "attachments/photon_timer/sim_th260.h"
#include "attachments/photon_timer/th260_lib.h"
#include "quenta-sim/quenta_model.h"
#include "runner_sim.h"

namespace {

class Cell : public RunnerRunSimTest {
protected:
  void SetUp() override {
    RunnerRunSimTest::SetUp();
    if (HasFatalFailure()) return;
    QDir().mkpath(machine.Path("data"));
  }

  // A pulsed-OSL measurement (its lines are the same for every detector).
  static std::unique_ptr<TpxPOSL> Posl(int det, int flt1, int flt2, int focWL = 0, float focHeight = 0) {
    auto posl = BluePosl(false, det, flt1, flt2);
    posl->FocWL = focWL;
    posl->FocHeight = focHeight;
    return posl;
  }

  // The heard lines that start with one of `words`, in order.
  QStringList HeardOf(const QString& words) {
    return Heard().filter(QRegularExpression("^(" + words + ")( |$)"));
  }

  QString Shown() const { return display.Shown().join("\n"); }
};

// ---- Detector, focus and filter positions --------------------------------------------------------

// With a detector changer the cell's detector position goes out, for an EMCCD camera (units
// 100..199) the focus position after it (a position outside the focusing range is reported); with
// filter changers both filter positions; each followed by a wait for the controller; without the
// changers none of it.
TEST_F(Cell, TheDetectorFocusAndFilterPositionsComeBeforeTheMeasurement) {
  struct TCase {
    const char* name;
    bool detChanger, fltChanger;
    std::array<int, 4> dets;
    int det, flt1, flt2;  // detector unit, filter IDs
    int focWL;
    float focHeight;
    int focPos;
    bool focWarning;
    QStringList lines;  // the "DU", "SF" and "FS" lines heard, in order
  };
  const std::vector<TCase> cases = {
      {"no changers", false, false, {0, 31, 32, 100}, 31, 12, 23, 0, 0, 0, false, {}},
      {"no changers, EMCCD", false, false, {0, 31, 32, 100}, 100, 12, 23, 550, 2.5f, 1500, true, {}},
      {"detector changer, photomultiplier 2", true, false, {0, 31, 32, 100}, 32, 12, 23, 0, 0, 0, false,
       {"DU 2"}},
      {"filter changers", false, true, {0, 31, 32, 100}, 31, 13, 24, 0, 0, 0, false, {"FS 1 3", "FS 2 4"}},
      {"both, photomultiplier 1", true, true, {0, 31, 32, 100}, 31, 11, 22, 0, 0, 0, false,
       {"DU 1", "FS 1 1", "FS 2 2"}},
      {"both, EMCCD in range", true, true, {0, 31, 32, 100}, 100, 14, 21, 550, 2.5f, 1234, false,
       {"DU 3", "SF 1234", "FS 1 4", "FS 2 1"}},
      {"both, EMCCD out of range", true, true, {0, 31, 32, 100}, 100, 12, 22, 700, 1.0f, 4321, true,
       {"DU 3", "SF 4321", "FS 1 2", "FS 2 2"}},
      {"unit 99 is a photomultiplier", true, false, {0, 99, 199, 31}, 99, 11, 21, 550, 2.5f, 1234, false,
       {"DU 1"}},
      {"unit 199 is a camera", true, false, {0, 99, 199, 31}, 199, 11, 21, 480, 3.0f, 800, false,
       {"DU 2", "SF 800"}},
  };
  const QString warning = "Focus position outside focusing range. Position set to %1";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScopedCellSetup setup(c.dets);
    Config.nHeadType = 1;
    Config.bDetChanger = c.detChanger;
    Config.bFltChanger = c.fltChanger;
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    seq.SetCell(1, 1, Posl(c.det, c.flt1, c.flt2, c.focWL, c.focHeight));
    struct TAsked {
      int wl = -1;
      float height = -1;
      int n = 0;
    } asked;
    bool inRun = false;
    engine->Devices.FocusPositionWarning = [&](int wl, int& pos, float height) {
      // The checks before the run ask too; only the run's own questions are counted.
      if (inRun) asked = {wl, height, asked.n + 1};
      pos = c.focPos;
      return c.focWarning;
    };
    RunIt(600, [&] { inRun = true; });
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    const QStringList heard = Heard();
    EXPECT_EQ(HeardOf("DU|SF|FS"), c.lines) << heard.join(" | ").toStdString();
    // Each position line is followed by the wait for the controller (its status byte 3 read; a
    // line without the wait has only the error reads "RS 4" and "RS 5" after it), and all come
    // before the measurement's pulses.
    for (const QString& l : c.lines) {
      const int at = int(heard.indexOf(l));
      ASSERT_GE(at, 0);
      EXPECT_EQ(heard.value(at + 1), QString("RS 3")) << l.toStdString() << ": " << heard.join(" | ").toStdString();
      EXPECT_LT(at, int(heard.indexOf(QRegularExpression("PO .*"))));
    }
    const bool camera = c.detChanger && c.det >= 100 && c.det <= 199;
    EXPECT_EQ(asked.n, camera ? 1 : 0);
    if (camera) {
      EXPECT_EQ(asked.wl, c.focWL);
      EXPECT_FLOAT_EQ(asked.height, c.focHeight);
    }
    const QString text = warning.arg(c.focPos);
    const bool warned = camera && c.focWarning;
    const QStringList shown = display.Shown();
    // The communication log line of the run display (time, six blanks, the text).
    EXPECT_EQ(shown.filter(QRegularExpression("      " + QRegularExpression::escape(text) + "$")).size(),
              warned ? 1 : 0)
        << Shown().toStdString();
    // The minor-error list the run shows at its end (time, one blank, the text).
    const qsizetype listed = shown.indexOf("These are listed below:-");
    EXPECT_EQ(listed >= 0, warned);
    if (warned) {
      EXPECT_TRUE(shown.value(listed + 1).endsWith(QString(" ") + text)) << Shown().toStdString();
    }
    QFile::remove(TSequenceEngine::RunDataFileName(dataFile));
  }
}

// ---- The photon timer around a pulsed-OSL measurement --------------------------------------------

// Run 3, set 2, position 1 of the data file run1.binx: the MCS 9353 starts in the data file's
// folder and saves run1_030201.TRD at the stop; the TimeHarp 260 writes run1_030201.PQF (base
// resolution 250 ps) from the start on. Without the cell's photon-timer switch nothing is started;
// a stop before the cell starts nothing, a stop during its lines (here at the lift going down after
// the measurement) saves nothing.
TEST_F(Cell, ThePhotonTimerFilesOfAPulsedOSLMeasurement) {
  enum TStop { kNoStop, kStopBefore, kStopDuring };
  struct TCase {
    const char* name;
    int model;
    bool continuous;  // the head's pulsed OSL (kind 31) instead of the pulse board's (kind 23)
    bool enabled;
    TStop stop;
    QStringList calls;  // "start <target>" / "stop <target>", folder and names below data/
  };
  const std::vector<TCase> cases = {
      {"9353", 1, false, true, kNoStop, {"start data/", "stop data/run1_030201.TRD"}},
      {"TimeHarp", 2, false, true, kNoStop, {"start data/run1_030201.PQF", "stop "}},
      {"TimeHarp, head pulsed OSL", 2, true, true, kNoStop, {"start data/run1_030201.PQF", "stop "}},
      {"9353, head pulsed OSL", 1, true, true, kNoStop, {"start data/", "stop data/run1_030201.TRD"}},
      {"9353, switched off", 1, false, false, kNoStop, {}},
      {"TimeHarp, switched off", 2, true, false, kNoStop, {}},
      {"9353, stopped before the cell", 1, false, true, kStopBefore, {}},
      {"TimeHarp, stopped before the cell", 2, false, true, kStopBefore, {}},
      {"9353, stopped during the cell", 1, false, true, kStopDuring, {"start data/"}},
      {"TimeHarp, stopped during the cell", 2, true, true, kStopDuring, {"start data/run1_030201.PQF"}},
  };
  TSim9353 server;
  SetConfig9353Server(&server);
  TSimTH260 th;
  SetTH260Lib(&th);
  TfrmPTDisplay mcs;
  TfrmPT2Display harp;
  TfrmPTDisplay* const mcsBefore = frmPTDisplay;
  TfrmPT2Display* const harpBefore = frmPT2Display;
  frmPTDisplay = &mcs;
  frmPT2Display = &harp;
  // The detector changer gives a line before the photon timer starts, where the stop is asked.
  TScopedCellSetup setup;
  Config.nHeadType = 1;
  Config.bDetChanger = true;
  dataFile = machine.Path("data/run1.binx");
  const QString data = machine.Path("data/");
  // The program's own photon-timer hooks on the simulated devices: the checks open the timer (the
  // end of each run closes it), the cell starts and stops it.
  const TRunDevices program = TRunDevices::Program();
  engine->Devices.PhotonTimerInstalled = program.PhotonTimerInstalled;
  QStringList calls;
  engine->Devices.StartPhotonTimer = [&](int model, const QString& target) {
    calls << "start " + QString(target).replace(data, "data/");
    return program.StartPhotonTimer(model, target);
  };
  engine->Devices.StopPhotonTimer = [&](int model, const QString& target) {
    calls << "stop " + QString(target).replace(data, "data/");
    return program.StopPhotonTimer(model, target);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Config.nPhotonTimer = uint8_t(c.model);
    // The head's pulsed OSL goes to the automated head's driver board.
    sim->WithModel([&](quenta::TQuentaModel& m, double) { m.Params[115] = c.continuous ? "1" : "0"; });
    seq.ClearGrid();
    seq.SetSetOptions(2, Set("1"));
    if (c.continuous) {
      auto cp = BlueHeadPosl(c.enabled);
      seq.SetCell(3, 2, std::move(cp));
    } else {
      auto posl = Posl(31, 11, 21);
      posl->PTenabled = c.enabled;
      seq.SetCell(3, 2, std::move(posl));
    }
    calls.clear();
    server.Calls.clear();
    QFile::remove(machine.Path("data/run1_030201.PQF"));
    bool inCell = false;  // the cell's status line was logged (the initialisation also lowers the lift)
    RunIt(600, [&] {
      const QString last = display.Shown().last();
      inCell = inCell || last.contains("Current operation:");
      if ((c.stop == kStopBefore && last.endsWith("  DU 1")) || (c.stop == kStopDuring && inCell && last.endsWith("  LD")))
        engine->Stop();
    });
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(ctr->bFatalError, false) << ctr->FatalErrorString.toStdString();
    if (c.stop == kNoStop) {
      EXPECT_FALSE(display.Shown().contains("Sequence stopped by user"));
    } else {
      EXPECT_TRUE(display.Shown().contains("Sequence stopped by user"));
    }
    // The TimeHarp's records are in their file after a measurement that ran to its end.
    if (c.stop == kNoStop) {
      EXPECT_EQ(QFile::exists(machine.Path("data/run1_030201.PQF")), c.calls.value(0).endsWith(".PQF"));
    }
    // The 9353's server got the folder and saved to the file.
    if (c.model == 1 && c.calls.size() == 2) {
      EXPECT_EQ(server.sFolder, data);
      QStringList saved;
      for (const TSim9353::TCall& call : server.Calls)
        if (call.nSlot == 25) saved << call.sArgs;
      EXPECT_EQ(saved.value(saved.size() - 1), data + "run1_030201.TRD");
    }
    QFile::remove(TSequenceEngine::RunDataFileName(dataFile));
  }
  frmPTDisplay = mcsBefore;
  frmPT2Display = harpBefore;
  SetTH260Lib(nullptr);
  SetConfig9353Server(nullptr);
}

}  // namespace
