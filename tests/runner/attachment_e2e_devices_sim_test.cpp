// Whole runs with an attachment, through the engine against the simulated reader and the
// simulated device, with the shipped command files: XRF, both photon timers, the sample camera and
// a raw-lines cell with attachment lines. Each run's files are read back (the data file's records,
// the spectra, the photon records, the photographs), and each kind runs twice with the same data
// file name: the second run's files are written and the first run's are kept.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <vector>

#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "attachments/photon_timer/sim_9353.h"
#include "attachments/photon_timer/sim_th260.h"
#include "attachments/photon_timer/th260_lib.h"
#include "attachments/sample_camera/frm_photosetup.h"
#include "attachments/sample_camera/imaging_control.h"
#include "attachments/sample_camera/sim_sample_camera.h"
#include "attachments/xrf/frm_xrfcontrol.h"
#include "attachments/xrf/sim_dpp.h"
#include "attachments/xrf/sim_minix.h"
#include "model/cells/basic.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/tl.h"
#include "model/cells/xrf.h"
#include "model/datafile/data_file.h"
#include "model/sequence/user_info.h"
#include "quenta-sim/quenta_model.h"
#include "runner_sim.h"

namespace attachment_e2e {

// ---- Reading back ---------------------------------------------------------------------------------

// One record of a data file: the numbered fields asked for (as text) and its counts.
struct TStoredRecord {
  QMap<int, QString> fields;
  std::vector<int32_t> counts;
};

// The records of data file `name` with `fields`; a failure when the file is not there.
std::vector<TStoredRecord> StoredRecords(const QString& name, const QList<int>& fields) {
  std::vector<TStoredRecord> out;
  if (!QFileInfo(name).isFile()) {
    ADD_FAILURE() << "no data file " << name.toStdString();
    return out;
  }
  TDataFile file(name);
  EXPECT_TRUE(file.bFileOpenedOK) << name.toStdString();
  for (int i = 0; i < file.nNoofRecords(); ++i) {
    file.RecRead(i);
    TStoredRecord r;
    for (int f : fields) r.fields[f] = file.ReadDField(f);
    if (file.lstData) r.counts = *file.lstData;
    out.push_back(r);
  }
  return out;
}

// The 32-bit little-endian words of a photon-record file.
std::vector<uint32_t> PhotonWords(const QString& path) {
  const QByteArray b = TTempMachine::ReadFile(path);
  EXPECT_EQ(b.size() % 4, 0) << path.toStdString();
  std::vector<uint32_t> w(size_t(b.size() / 4));
  for (size_t i = 0; i < w.size(); ++i)
    for (int k = 3; k >= 0; --k) w[i] = w[i] << 8 | uint8_t(b[qsizetype(i * 4) + k]);
  return w;
}

// The counts of a ".mca" spectrum file, after checking its fixed lines; empty when it is not one.
std::vector<int32_t> McaCounts(const QString& path) {
  const QString text = QString::fromLatin1(TTempMachine::ReadFile(path));
  QStringList lines = text.split("\r\n");
  if (lines.value(lines.size() - 1).isEmpty()) lines.removeLast();
  const QStringList head{"<<PMCA SPECTRUM>>", "TAG - live_data", "DESCRIPTION - ", "GAIN - 2",
                         "THRESHOLD - 0", "LIVE_MODE - 0", "PRESET_TIME - 0", "LIVE_TIME - 0",
                         "REAL_TIME - 0", "START_TIME - 0", "SERIAL_NUMBER - 123456", "<<DATA>>"};
  if (lines.mid(0, head.size()) != head || lines.value(lines.size() - 1) != "<<END>>") {
    ADD_FAILURE() << path.toStdString() << " is no spectrum file:\n" << text.left(400).toStdString();
    return {};
  }
  std::vector<int32_t> counts;
  for (qsizetype i = head.size(); i + 1 < lines.size(); ++i) {
    bool ok = false;
    counts.push_back(lines[i].toInt(&ok));
    EXPECT_TRUE(ok) << path.toStdString() << " line " << i + 1 << ": " << lines[i].toStdString();
  }
  return counts;
}

// The lines of the pulse processor's configuration file as the last XRF start wrote it back.
QStringList DppConfigLines(const TXRFcontrol& xrf) {
  QStringList lines = QString::fromLatin1(TTempMachine::ReadFile(xrf.ConfigPath())).split(QRegularExpression("\r?\n"));
  if (lines.value(lines.size() - 1).isEmpty()) lines.removeLast();
  return lines;
}

// Every file below `root` named `name`.
QStringList FilesNamed(const QString& root, const QString& name) {
  QStringList found;
  QDirIterator it(root, {name}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  found.sort();
  return found;
}

// Every file of `dir` (not below it), by name.
QStringList FileNames(const QString& dir) {
  QStringList names = QDir(dir).entryList(QDir::Files);
  names.sort();
  return names;
}

// ---- The fixture ------------------------------------------------------------------------------------

// The run makes the data file's folder.
class DeviceRunE2E : public RunnerRunSimTest {
protected:
  // Runs the sequence as the checks and the run see it; `n` counts the runs of a test.
  void RunNumber(int n) {
    SCOPED_TRACE(n);
    ctr->Stop.ClearFatal();
    prompter.Shown.clear();
    display.Memo.Lines.clear();
    RunIt();
  }
  void ExpectCompleted() {
    EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
    EXPECT_FALSE(Shown().contains("Sequence stopped")) << Shown().toStdString();
  }
  QString Shown() const { return display.Shown().join("\n"); }
  QString DataFile() const { return TSequenceEngine::RunDataFileName(dataFile); }
  QString DataDir() const { return engine->LastRun().sDataDir; }
  // The heard lines that start with one of `words`, in order.
  QStringList HeardOf(const QString& words) {
    return Heard().filter(QRegularExpression("^(" + words + ")( |$)"));
  }
  // The data file of the first run, kept by the second under its backup name.
  QString KeptDataFile() const { return machine.Path("data/sar1.bak1.binx"); }
};

// ---- XRF --------------------------------------------------------------------------------------------

// The XRF attachment on its simulated pulse processor and tube, as the program's XRF window.
struct TScopedXrfDevices {
  TScopedXrfDevices() {
    SetDppApi(&dpp);
    SetMiniXLib(&minix);
    before = frmXRFcontrol;
    frmXRFcontrol = &window;
  }
  ~TScopedXrfDevices() {
    frmXRFcontrol = before;
    SetMiniXLib(nullptr);
    SetDppApi(nullptr);
  }
  TScopedXrfDevices(const TScopedXrfDevices&) = delete;
  TScopedXrfDevices& operator=(const TScopedXrfDevices&) = delete;
  TSimDpp dpp;
  TSimMiniX minix;
  TfrmXRFcontrol window;
  TfrmXRFcontrol* before = nullptr;
};

class XrfRunE2E : public DeviceRunE2E {
protected:
  void SetUp() override {
    DeviceRunE2E::SetUp();
    if (HasFatalFailure()) return;
    Config.bXRF = true;
    dpp.Rate = [](int channel, int) { return 20.0 * (channel + 1); };
    dpp.fFastRate = 10000;
    dpp.fSlowRate = 8000;
  }
  static std::unique_ptr<TpxXRF> Xrf(int points) {
    auto x = std::make_unique<TpxXRF>();
    x->AcqTime = 2;
    x->NPoints = points;
    x->HighVoltage = 40;
    x->XrayCurrent = 99;
    x->bSaveMcaFile = true;
    x->SpecGain = 75;
    x->Name = "XRF";
    return x;
  }
  static std::unique_ptr<TpxTL> Tl() {
    auto tl = std::make_unique<TpxTL>();
    tl->NPoints = 20;
    tl->High = 100;
    tl->Rate = 5;
    tl->Name = "TL";
    return tl;
  }

  TScopedXrfDevices devices;
  TSimDpp& dpp = devices.dpp;
  TSimMiniX& minix = devices.minix;
  TfrmXRFcontrol& window = devices.window;
};

// An XRF cell at positions 1 and 2, then a TL: the alpha source goes in before the XRF cell and
// out before the TL ("ALPHAON", "XRF", "ALPHAOFF"); each position gets an XRF record of 256
// channels whose counts are those of its ".mca" file, and a TL record.
TEST_F(XrfRunE2E, SpectraAndRecordsOfTwoRunsWithTheSameName) {
  seq.SetSetOptions(1, Set("1-2"));
  seq.SetCell(1, 1, Xrf(256));
  seq.SetCell(2, 1, Tl());
  std::vector<std::vector<int32_t>> firstSpectra;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    RunNumber(n);
    ExpectCompleted();
    EXPECT_FALSE(minix.HighVoltageOn());
    // The alpha source around the XRF cells, once each (the two positions follow each other).
    const QStringList alpha = HeardOf("AI|AC|TL");
    EXPECT_EQ(alpha.mid(0, 2), (QStringList{"AI", "AC"})) << alpha.join("|").toStdString();
    EXPECT_EQ(alpha.count("AI"), 1);
    EXPECT_EQ(alpha.count("AC"), 1);
    const std::vector<TStoredRecord> recs = StoredRecords(DataFile(), {1, 3, 4, 8, 56, 57, 58, 59});
    ASSERT_EQ(recs.size(), 4u) << Shown().toStdString();
    const QString dir = DataDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_EQ(FileNames(dir), (QStringList{"sar1_01_01_01.mca", "sar1_01_01_02.mca"}));
    std::vector<std::vector<int32_t>> spectra;
    for (int p = 1; p <= 2; ++p) {
      SCOPED_TRACE(p);
      const TStoredRecord& x = recs[size_t(p - 1)];
      EXPECT_EQ(x.fields[1], QString::number(p));
      EXPECT_EQ(x.fields[3], "1");
      EXPECT_EQ(x.fields[4], "1");
      EXPECT_EQ(x.fields[8], "13");  // XRF
      EXPECT_EQ(x.fields[56], "2");
      EXPECT_EQ(x.fields[57], "40");
      EXPECT_EQ(x.fields[58], "99");
      EXPECT_EQ(x.fields[59], "20");  // (1 - 8000 / 10000) x 100 %
      const std::vector<int32_t> mca = McaCounts(dir + QString("sar1_01_01_%1.mca").arg(p, 2, 10, QChar('0')));
      ASSERT_EQ(mca.size(), 256u);
      EXPECT_EQ(x.counts, mca);
      // Channel k counts k times as fast as channel 1.
      ASSERT_GT(mca[0], 0);
      EXPECT_NEAR(double(mca[255]) / mca[0], 256.0, 2.0);
      spectra.push_back(mca);
      const TStoredRecord& tl = recs[size_t(p + 1)];
      EXPECT_EQ(tl.fields[1], QString::number(p));
      EXPECT_EQ(tl.fields[8], "0");  // TL
      EXPECT_EQ(tl.counts.size(), 20u);
    }
    if (n == 1) firstSpectra = spectra;
    // The pulse processor's configuration: 43 lines, 256 channels on line 9, the pair of gain 75
    // on lines 14 and 20.
    const QStringList config = DppConfigLines(window);
    ASSERT_EQ(config.size(), 43);
    EXPECT_EQ(config[8], "MCA256");
    EXPECT_EQ(config[13], "14");
    EXPECT_EQ(config[19], "9274");
  }
  // The first run's data file and spectra are kept beside the second's.
  EXPECT_EQ(StoredRecords(KeptDataFile(), {1}).size(), 4u);
  for (int p = 1; p <= 2; ++p) {
    const QString name = QString("sar1_01_01_%1.mca").arg(p, 2, 10, QChar('0'));
    const QStringList copies = FilesNamed(machine.Path("data"), name);
    ASSERT_EQ(copies.size(), 2) << copies.join(", ").toStdString();
    int firstKept = 0;
    for (const QString& f : copies)
      if (!f.startsWith(DataDir()) && McaCounts(f) == firstSpectra[size_t(p - 1)]) ++firstKept;
    EXPECT_EQ(firstKept, 1) << name.toStdString();
  }
}

// A tube that does not come on measures nothing: the run stops at the XRF cell and says why, the
// TL before it keeps its record, and no XRF record holds the TL's counts.
TEST_F(XrfRunE2E, ATubeThatDoesNotComeOnStopsTheRunWithoutARecord) {
  minix.nSerial = 0;
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Tl());
  seq.SetCell(2, 1, Xrf(64));
  RunNumber(1);
  ASSERT_TRUE(ctr->bFatalError);
  EXPECT_TRUE(ctr->FatalErrorString.startsWith("XRF start failed: the tube reports serial number 0"))
      << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(Shown().contains("Sequence stopped due to a run time failure")) << Shown().toStdString();
  const std::vector<TStoredRecord> recs = StoredRecords(DataFile(), {8});
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].fields[8], "0");  // the TL
  EXPECT_TRUE(FileNames(DataDir()).isEmpty());
  EXPECT_FALSE(minix.HighVoltageOn());
  // With a tube the next run measures.
  minix.nSerial = 2301;
  RunNumber(2);
  ExpectCompleted();
  EXPECT_EQ(StoredRecords(DataFile(), {8}).size(), 2u);
}

// A stop while the spectrum is being collected ends the run there: no spectrum file, no record
// (the cell's "#SAVE" is not reached), the tube off; the next run measures.
TEST_F(XrfRunE2E, AStopDuringTheSpectrumStoresNothingAndSwitchesTheTubeOff) {
  seq.SetSetOptions(1, Set("1"));
  seq.SetCell(1, 1, Xrf(64));
  ctr->Stop.ClearFatal();
  RunIt(600, [&] {
    if (display.Shown().last().endsWith("Waiting for XRF data...")) engine->Stop();
  });
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_TRUE(Shown().contains("Sequence stopped by user")) << Shown().toStdString();
  EXPECT_TRUE(StoredRecords(DataFile(), {1}).empty());
  EXPECT_TRUE(FileNames(DataDir()).isEmpty());
  EXPECT_FALSE(minix.HighVoltageOn());
  EXPECT_FALSE(window.IsOpen());
  OnLine = [] {};
  RunNumber(2);
  ExpectCompleted();
  EXPECT_EQ(StoredRecords(DataFile(), {1}).size(), 1u);
}

// ---- Photon timers ----------------------------------------------------------------------------------

class PhotonTimerRunE2E : public DeviceRunE2E {
protected:
  void SetUp() override {
    DeviceRunE2E::SetUp();
    if (HasFatalFailure()) return;
    SetConfig9353Server(&server);
    SetTH260Lib(&th);
    mcsBefore = frmPTDisplay;
    harpBefore = frmPT2Display;
    frmPTDisplay = &mcs;
    frmPT2Display = &harp;
    // The program's own photon-timer hooks: the checks open the timer, the cell starts and stops
    // it, the end of the run closes it.
    const TRunDevices program = TRunDevices::Program();
    engine->Devices.PhotonTimerInstalled = program.PhotonTimerInstalled;
  }
  void TearDown() override {
    frmPTDisplay = mcsBefore;
    frmPT2Display = harpBefore;
    SetTH260Lib(nullptr);
    SetConfig9353Server(nullptr);
    DeviceRunE2E::TearDown();
  }
  // A pulsed-OSL cell with the photon timer: the pulse board's (section "POSL") or the automated
  // head's ("POSL-CB").
  void PulsedCell(bool head) {
    Config.nHeadType = head ? 1 : 0;
    // The automated head's cell is checked against its light source, filter and detector
    // combinations.
    cellSetup.reset();
    if (head) cellSetup = std::make_unique<TScopedCellSetup>();
    sim->WithModel([&](quenta::TQuentaModel& m, double) { m.Params[115] = head ? "1" : "0"; });
    seq.ClearGrid();
    seq.SetSetOptions(1, Set("1"));
    if (head) {
      seq.SetCell(1, 1, BlueHeadPosl(true));
    } else {
      seq.SetCell(1, 1, BluePosl(true));
    }
  }

  std::unique_ptr<TScopedCellSetup> cellSetup;

public:
  TSim9353 server;
  TSimTH260 th;

protected:
  TfrmPTDisplay mcs;
  TfrmPT2Display harp;
  TfrmPTDisplay* mcsBefore = nullptr;
  TfrmPT2Display* harpBefore = nullptr;
};

// Each timer with each pulsed-OSL section, twice with the same data file name: one record of
// 10 points with its photon-timer flag, and the photon records beside the data file. The
// TimeHarp's stream holds every record the board produced, the second run's following the first's
// without a gap; the MCS 9353's file is what its server saved. The first run's file is kept under
// the data file's backup scheme.
TEST_F(PhotonTimerRunE2E, RecordsAndPhotonFilesOfTwoRunsWithTheSameName) {
  struct TCase {
    const char* name;
    int model;
    bool head;
    const char* file;  // the photon file of run 1, set 1, position 1
    const char* kept;  // the first run's after the second
    const char* pulse; // the pulse set-up line of the section
  };
  const TCase cases[] = {
      {"TimeHarp 260, pulse board", 2, false, "sar1_010101.PQF", "sar1_010101.bak1.PQF", "PC"},
      {"TimeHarp 260, automated head", 2, true, "sar1_010101.PQF", "sar1_010101.bak1.PQF", "SP"},
      {"MCS 9353, pulse board", 1, false, "sar1_010101.TRD", "sar1_010101.bak1.TRD", "PC"},
      {"MCS 9353, automated head", 1, true, "sar1_010101.TRD", "sar1_010101.bak1.TRD", "SP"},
  };
  int caseNo = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Config.nPhotonTimer = uint8_t(c.model);
    PulsedCell(c.head);
    dataFile = machine.Path(QString("data%1/sar1").arg(++caseNo));
    const QString file = QFileInfo(dataFile).path() + "/" + c.file;
    std::vector<uint32_t> first;
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n);
      server.Calls.clear();
      RunNumber(n);
      ExpectCompleted();
      // The pulse set-up and the pulsed stimulation went out; the record holds every channel
      // the stimulation line asked for ("PO" light, time, channels, ...).
      const QStringList pulsed = HeardOf("PC|SP|PO");
      ASSERT_EQ(pulsed.size(), 2) << Heard().join("|").toStdString();
      EXPECT_TRUE(pulsed[0].startsWith(QString(c.pulse) + " ")) << pulsed[0].toStdString();
      const QStringList po = pulsed[1].split(' ');
      ASSERT_GE(po.size(), 4) << pulsed[1].toStdString();
      EXPECT_EQ(po[0], "PO");
      const std::vector<TStoredRecord> recs = StoredRecords(DataFile(), {1, 51});
      ASSERT_EQ(recs.size(), 1u) << Shown().toStdString();
      EXPECT_EQ(recs[0].fields[1], "1");
      EXPECT_EQ(recs[0].fields[51], "1");
      EXPECT_EQ(int(recs[0].counts.size()), po[3].toInt());
      EXPECT_GE(recs[0].counts.size(), 10u);
      const std::vector<uint32_t> words = PhotonWords(file);
      if (c.model == 2) {
        ASSERT_FALSE(words.empty());
        for (size_t i = 1; i < words.size(); ++i) ASSERT_EQ(words[i], words[0] + i) << i;
        if (n == 2) {
          EXPECT_EQ(words[0], first.back() + 1);
        }
        EXPECT_EQ(th.Read(), th.Produced());
      } else {
        ASSERT_EQ(words.size(), 16u);
        for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], i);
        EXPECT_EQ(server.sFolder, QFileInfo(dataFile).path() + "/");
      }
      if (n == 1) first = words;
    }
    EXPECT_EQ(StoredRecords(QFileInfo(dataFile).path() + "/sar1.bak1.binx", {1}).size(), 1u);
    EXPECT_EQ(PhotonWords(QFileInfo(dataFile).path() + "/" + c.kept), first);
  }
}

// A timer that refuses its start stops the run before the cell's first line, with the device's
// reason; nothing is measured or stored and no photon file is made.
TEST_F(PhotonTimerRunE2E, ARefusedStartStopsTheRunBeforeTheMeasurement) {
  struct TCase {
    const char* name;
    int model;
    std::function<void(PhotonTimerRunE2E&)> refuse;
    const char* reason;
    const char* file;
  };
  const TCase cases[] = {
      {"TimeHarp 260", 2, [](PhotonTimerRunE2E& t) { t.th.Fail("TH260_StartMeas", -1); },
       "The TimeHarp 260 photon timer did not start: Measurement start failed (TH260_StartMeas: -1)",
       "sar1_010101.PQF"},
      {"MCS 9353", 1, [](PhotonTimerRunE2E& t) { t.server.Fail(51, -7); },
       "The MCS 9353 photon timer did not start: ORTEC 9353 method 51: -7", "sar1_010101.TRD"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Config.nPhotonTimer = uint8_t(c.model);
    PulsedCell(false);
    c.refuse(*this);
    RunNumber(1);
    ASSERT_TRUE(ctr->bFatalError);
    EXPECT_TRUE(ctr->FatalErrorString.startsWith(c.reason)) << ctr->FatalErrorString.toStdString();
    EXPECT_TRUE(Shown().contains("Sequence stopped due to a run time failure"));
    // Not even the turntable moved for the cell: the initialisation's lines only.
    EXPECT_TRUE(HeardOf("PS|LU|PC|PO").isEmpty()) << Heard().join("|").toStdString();
    EXPECT_TRUE(StoredRecords(DataFile(), {1}).empty());
    EXPECT_FALSE(QFileInfo::exists(machine.Path("data/") + c.file));
    // The next run measures.
    th.Heal("TH260_StartMeas");
    server.Heal(51);
    RunNumber(2);
    ExpectCompleted();
    EXPECT_EQ(StoredRecords(DataFile(), {1}).size(), 1u);
    EXPECT_FALSE(PhotonWords(machine.Path("data/") + c.file).empty());
  }
}

// ---- Sample camera ----------------------------------------------------------------------------------

class CameraRunE2E : public DeviceRunE2E {
protected:
  void SetUp() override {
    DeviceRunE2E::SetUp();
    if (HasFatalFailure()) return;
    Config.bCamera = true;
    SetImagingControl(&camera);
    before = frmPhotoSetup;
    window = std::make_unique<TfrmPhotoSetup>();
    frmPhotoSetup = window.get();
    // Every note: the file name, "Sample %d", the time, "Run= %d, Set= %d" and the user's name.
    for (int i = 0; i < 5; ++i) window->cmbNote[size_t(i)]->setCurrentIndex(i + 1);
    // The program's own check: showing and hiding the window connects the camera.
    engine->Devices.SampleCameraConnected = TRunDevices::Program().SampleCameraConnected;
    userBefore = UserInfo.UserName;
    UserInfo.UserName = "tester";
  }
  void TearDown() override {
    UserInfo.UserName = userBefore;
    frmPhotoSetup = before;
    window.reset();
    SetImagingControl(nullptr);
    DeviceRunE2E::TearDown();
  }
  // Pixels of `image` inside `r` that are (nearly) white: only the notes' backgrounds are, the
  // camera's picture has no white.
  static int WhiteIn(const QImage& image, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor p = image.pixelColor(x, y);
        if (p.red() > 235 && p.green() > 235 && p.blue() > 235) ++n;
      }
    return n;
  }
  // A photograph as "%CAM" writes it: the camera's picture with the five notes in its corners
  // (16-point text in a 480-pixel-high picture: notes 1 and 4 from y 8, note 2 from y 32, notes 3
  // and 5 from y 456).
  void ExpectPhotograph(const QString& path) {
    SCOPED_TRACE(path.toStdString());
    const QImage jpg(path);
    ASSERT_FALSE(jpg.isNull());
    ASSERT_EQ(jpg.size(), QSize(640, 480));
    for (const QRect& note : {QRect(15, 10, 40, 12), QRect(15, 34, 40, 12), QRect(15, 458, 40, 12),
                              QRect(585, 10, 40, 12), QRect(585, 458, 40, 12)})
      EXPECT_GT(WhiteIn(jpg, note), 100) << note.x() << "," << note.y();
    // Away from the notes it is the camera's picture.
    const QImage seen = TSimSampleCamera::TestPicture(640, 480);
    EXPECT_EQ(WhiteIn(jpg, QRect(100, 100, 440, 280)), 0);
    for (const QPoint at : {QPoint(320, 240), QPoint(150, 300), QPoint(500, 120)}) {
      const QColor a = jpg.pixelColor(at), b = seen.pixelColor(at);
      EXPECT_NEAR(a.red(), b.red(), 24);
      EXPECT_NEAR(a.green(), b.green(), 24);
      EXPECT_NEAR(a.blue(), b.blue(), 24);
    }
  }

  TSimSampleCamera camera;
  std::unique_ptr<TfrmPhotoSetup> window;
  TfrmPhotoSetup* before = nullptr;
  QString userBefore;
};

// A photo cell ("PHOTO") at positions 1 and 2, twice with the same data file name: a photograph
// per position in the attachments' folder, no record, and the first run's photographs kept.
TEST_F(CameraRunE2E, PhotographsOfTwoRunsWithTheSameName) {
  seq.SetSetOptions(1, Set("1-2"));
  auto photo = std::make_unique<TpxPhoto>();
  photo->Name = "Photo";
  seq.SetCell(1, 1, std::move(photo));
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    camera.nSnaps = 0;
    RunNumber(n);
    ExpectCompleted();
    EXPECT_EQ(camera.nSnaps, 2);
    EXPECT_EQ(HeardOf("PS"), (QStringList{"PS 1", "PS 2"}));
    EXPECT_TRUE(StoredRecords(DataFile(), {1}).empty());
    const QString dir = DataDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_EQ(FileNames(dir), (QStringList{"sar1_010101.jpg", "sar1_010102.jpg"}));
    for (const QString& f : FileNames(dir)) ExpectPhotograph(dir + f);
    // The side copy of the last frame, as the camera saw it.
    const QImage last(TPhotoSetup::LastPhotoPath());
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(last.convertToFormat(QImage::Format_RGB32),
              TSimSampleCamera::TestPicture(640, 480).convertToFormat(QImage::Format_RGB32));
  }
  for (const char* name : {"sar1_010101.jpg", "sar1_010102.jpg"})
    EXPECT_EQ(FilesNamed(machine.Path("data"), name).size(), 2) << name;
}

// ---- A raw-lines cell with attachment lines -----------------------------------------------------------

class RawLinesRunE2E : public CameraRunE2E {
protected:
  void SetUp() override {
    CameraRunE2E::SetUp();
    if (HasFatalFailure()) return;
    Config.bXRF = true;
  }
  TScopedXrfDevices devices;
  TSimMiniX& minix = devices.minix;
  TfrmXRFcontrol& xrf = devices.window;
};

// Raw lines that photograph the sample, take a spectrum and store it, twice with the same data
// file name: the photograph, the spectrum file and a record of the spectrum in each run.
TEST_F(RawLinesRunE2E, AttachmentLinesOfTwoRunsWithTheSameName) {
  // The camera is connected as the start window's check would connect it for a photo cell.
  window->FormShow();
  window->FormHide();
  seq.SetSetOptions(1, Set("1"));
  auto raw = std::make_unique<TpxBasic>();
  raw->lstBasics = QStringList{"PS 1", "#RS", "%CAM", "%XSPEC 2 128 40 99 1 75", "#SAVE", "#APPEND"};
  raw->Name = "Raw lines";
  seq.SetCell(1, 1, std::move(raw));
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    RunNumber(n);
    ExpectCompleted();
    EXPECT_FALSE(minix.HighVoltageOn());
    const QString dir = DataDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_EQ(FileNames(dir), (QStringList{"sar1_010101.jpg", "sar1_01_01_01.mca"}));
    ExpectPhotograph(dir + "sar1_010101.jpg");
    const std::vector<TStoredRecord> recs = StoredRecords(DataFile(), {1, 3, 4});
    ASSERT_EQ(recs.size(), 1u) << Shown().toStdString();
    EXPECT_EQ(recs[0].fields[1], "1");
    EXPECT_EQ(recs[0].fields[3], "1");
    EXPECT_EQ(recs[0].fields[4], "1");
    // 128 is no channel count of the pulse processor: it keeps its 1024, which the spectrum file
    // holds; the record takes the first 128.
    const std::vector<int32_t> mca = McaCounts(dir + "sar1_01_01_01.mca");
    ASSERT_EQ(mca.size(), 1024u);
    EXPECT_EQ(recs[0].counts, std::vector<int32_t>(mca.begin(), mca.begin() + 128));
    // Line 9 of the pulse processor's configuration stays as the device wrote it.
    const QStringList config = DppConfigLines(xrf);
    ASSERT_EQ(config.size(), 43);
    EXPECT_EQ(config[8], "MCA1024");
    EXPECT_EQ(config[13], "14");
  }
  EXPECT_EQ(StoredRecords(KeptDataFile(), {1}).size(), 1u);
  for (const char* name : {"sar1_01_01_01.mca", "sar1_010101.jpg"})
    EXPECT_EQ(FilesNamed(machine.Path("data"), name).size(), 2) << name;
}

}  // namespace attachment_e2e
