/*
 * Shows the console's dialogs one after another with sample data and saves a picture of each, then
 * lets the other window groups take theirs. One running index numbers the files, and one result
 * collects the failures without stopping the run. The dialogs work on a sequence that lives only
 * during the call, and the configuration record may be changed for the pictures, so both the
 * dialogs' pointers and the record are reset at the end.
 */
#include "console/app/dialog_screenshots.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <cstdio>

#include "attachments/emccd/emccd_windows.h"
#include "attachments/photon_timer/photon_timer_windows.h"
#include "attachments/sample_camera/sample_camera_windows.h"
#include "attachments/spectrometer/frm_spectrometer.h"
#include "attachments/xrf/xrf_windows.h"
#include "console/setup/frm_head_setup.h"
#include "graph/graph_demo.h"
#include "console/setup/frm_sysopt.h"
#include "dialogs/frm_cposl.h"
#include "dialogs/frm_nitrogen.h"
#include "dialogs/frm_runinfo.h"
#include "dialogs/frm_samples.h"
#include "dialogs/frm_seqopt.h"
#include "dialogs/frm_showcommands.h"
#include "link/config_record.h"
#include "model/cells/posl.h"
#include "model/sequence/seq_class.h"
#include "singlegrain/frm_xysetup.h"
#include "runner/run_windows.h"
#include "singlegrain/sg_tool_windows.h"
#include "widgets/passw.h"
#include "widgets/window_shot.h"

namespace {

// A sample sequence: a dose, a preheat and a head POSL measurement over positions 1 to 6.
void FillSample(TpxSeqClass& seq) {
  seq.SeqOptions->Name = "Quartz SAR sample";
  seq.SeqOptions->DefaultComment = "Sample sequence for the pictures";
  // Sample names are filled from index 1, matching the positions 1-6 used in the interval below.
  for (int i = 1; i <= 6; ++i) seq.SeqOptions->SampleNames[size_t(i)].SetText(QString("Quartz %1").arg(i));
  auto set = std::make_unique<TpxSetOptions>();
  set->SampleInterval = "1-6";
  set->GetInterval(set->SampleInterval, true);
  seq.SetSetOptions(1, std::move(set));
  auto posl = std::make_unique<TpxCPOSL>();
  posl->Temperature = 125;
  posl->LightSource = 4;
  posl->Nitrogen.snFlow = 2;
  posl->RunInfo->Irr_Time = 12;
  posl->RunInfo->An_Temp = 220;
  posl->RunInfo->An_Time = 10;
  posl->RunInfo->DType = 1;
  posl->RunInfo->Comment = "Regenerative dose";
  // The sequence takes over the command here; the caller fetches it again as cell (1, 1).
  seq.SetCell(1, 1, std::move(posl));
}

}  // namespace

bool TakeDialogScreenshots(const QString& folder, int firstIndex) {
  // Without these dialogs there is nothing to picture, which counts as success, not as a failure.
  if (!frmSeqOpt || !frmSamples || !frmRunInfo || !frmCPOSL || !frmNitrogen || !frmShowCommands)
    return true;
  // A full copy, taken before the head type is touched, so that the last step can put back every
  // field at once.
  const TConfigRecord saved = Config;
  // The head POSL dialog lists detectors and filters only for an automated head.
  if (Config.nHeadType == 0) Config.nHeadType = 1;
  TpxSeqClass seq;
  FillSample(seq);
  // The cast relies on FillSample having put a TpxCPOSL into this cell; change both together.
  auto* posl = static_cast<TpxCPOSL*>(seq.Cell(1, 1));
  bool ok = true;
  int index = firstIndex;
  // Takes the next number on each call, also when saving fails. With a first index of 50 the first
  // file is "50-sequence-options.png" and the next "51-sample-names.png". Pending events are
  // processed between showing and saving so that the dialog has been laid out and painted.
  const auto shoot = [&](QDialog& dlg, const char* name) {
    dlg.show();
    QCoreApplication::processEvents();
    const QString path =
        QDir(folder).filePath(QString("%1-%2.png").arg(index++, 2, 10, QChar('0')).arg(name));
    // Saving comes first in the expression; with ok in front, one failure would suppress all later
    // pictures.
    ok = SaveWindowShot(dlg, path) && ok;
    dlg.hide();
  };
  frmSeqOpt->LSeqOpt = seq.SeqOptions.get();
  shoot(*frmSeqOpt, "sequence-options");
  frmSamples->Samples = seq.SeqOptions->SampleNames;
  shoot(*frmSamples, "sample-names");
  frmRunInfo->LRunOpt = posl->RunInfo.get();
  shoot(*frmRunInfo, "run-info");
  frmCPOSL->LCPOSL = posl;
  shoot(*frmCPOSL, "head-posl");
  frmNitrogen->LNitrogen = posl->Nitrogen;
  shoot(*frmNitrogen, "nitrogen");
  frmShowCommands->lblSummary->setText(posl->Name);
  frmShowCommands->GetCommand(posl);
  shoot(*frmShowCommands, "command-lines");
  // An optional window that does not exist uses no number, so the following pictures move up.
  if (frmSysOpt) {
    // The demo record's port is listed as held, as it is while the console is connected.
    frmSysOpt->Logic().HeldPort = [] { return int(Config.nComPort); };
    shoot(*frmSysOpt, "system-options");
    frmSysOpt->Logic().HeldPort = nullptr;
  }
  // These three are pictured together or not at all.
  if (frmFlexHeadSetUp && frmUFltEdit && frmValidComb) {
    shoot(*frmFlexHeadSetUp, "head-setup");
    shoot(*frmUFltEdit, "user-filters");
    shoot(*frmValidComb, "valid-combinations");
  }
  ok = ShootSingleGrainWindows(folder, index) && ok;
  ok = ShootSingleGrainToolWindows(folder, index) && ok;
  // The attachments, each with its own simulated device.
  ok = TakeEMCCDScreenshots(folder, index) && ok;
  // The step is the size of the number block reserved for the group and does not depend on its
  // result, so a failure does not shift later files. The XRF group, for example, uses index and
  // index + 1 and is followed by a step of 2.
  index += 5;
  ok = TakeSpectrometerScreenshots(folder, index) && ok;
  index += 2;
  ok = TakeXRFScreenshots(folder, index) && ok;
  index += 2;
  ok = TakePhotonTimerScreenshots(folder, index) && ok;
  index += 3;
  ok = TakeSampleCameraScreenshots(folder, index) && ok;
  index += 2;
  {
    QStringList written;
    ok = WriteGraphDemoPngs(folder, index, &written) && ok;
    for (const QString& f : written) std::printf("%s\n", qPrintable(f));
    // The number of graphs is taken from the list of files written, so adding a graph needs no
    // change here.
    index += int(written.size());
  }
  ok = TakeRunWindowScreenshots(folder, index) && ok;
  index += 3;
  // The password dialog of the basic calibration set-up, as the service password is asked.
  if (PasswordDlg) shoot(*PasswordDlg, "password");
  // The sequence is destroyed on return; these dialogs outlive it and must not keep pointers into
  // it.
  frmSeqOpt->LSeqOpt = nullptr;
  frmRunInfo->LRunOpt = nullptr;
  frmCPOSL->LCPOSL = nullptr;
  Config = saved;
  return ok;
}
