#include "console/app/startup.h"

#include <QApplication>
#include <cstdio>

#include "dialogs/dialog_support.h"
#include "dialogs/frm_cposl.h"
#include "console/main_window/frm_helmdeck.h"
#include "dialogs/frm_nitrogen.h"
#include "dialogs/frm_runinfo.h"
#include "dialogs/frm_samples.h"
#include "dialogs/frm_seqopt.h"
#include "dialogs/frm_showcommands.h"
#include "console/main_window/frm_log_console.h"
#include "console/setup/frm_head_setup.h"
#include "console/setup/frm_sysopt.h"
#include "widgets/frm_progress.h"
#include "console/app/model_sources.h"
#include "attachments/emccd/emccd_windows.h"
#include "attachments/photon_timer/photon_timer_windows.h"
#include "attachments/sample_camera/sample_camera_windows.h"
#include "attachments/spectrometer/frm_spectrometer.h"
#include "attachments/xrf/xrf_windows.h"
#include "attachments/photon_timer/frm_pt2display.h"
#include "attachments/photon_timer/frm_ptdisplay.h"
#include "attachments/sample_camera/frm_photosetup.h"
#include "attachments/xrf/frm_xrfcontrol.h"
#include "attachments/xrf/frm_xrfsetup.h"
#include "widgets/passw.h"
#include "widgets/password_prompt.h"
#include "widgets/widget_prompter.h"
#include "link/config_record.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/single_instance.h"
#include "singlegrain/frm_xysetup.h"
#include "singlegrain/sysinfo.h"
#include "runner/frm_graph.h"
#include "runner/frm_run_queue.h"
#include "runner/frm_start_seq.h"
#include "runner/run_windows.h"
#include "singlegrain/dlg_check_disc_location.h"
#include "singlegrain/dlg_ramp_test.h"
#include "singlegrain/frm_check_centre.h"
#include "singlegrain/sg_tool_windows.h"

THelmdeckStartup::THelmdeckStartup() = default;

THelmdeckStartup::~THelmdeckStartup() {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) delete it->data();
  windows_.clear();
}

bool THelmdeckStartup::LoadConfig() {
  // 1. The configuration path.
  try {
    sConfigPath = ConfigPath();
  } catch (const EFolderError& e) {
    MessageDlg(QString("The configuration record cannot be found: %1.").arg(QString::fromUtf8(e.what())),
               TMsgDlgType::mtError, mbOK, mbOK);
    return false;
  }
  // 2. and 3. The record.
  QString error;
  switch (LoadConfigRecord(sConfigPath, Config, &error)) {
    case TConfigLoad::clOk:
      InstallModelSources();
      return true;
    case TConfigLoad::clMissing:
      MessageDlg(error, TMsgDlgType::mtInformation, mbOK, mbOK);
      return false;
    case TConfigLoad::clShort:
    case TConfigLoad::clUnreadable:
      MessageDlg(error, TMsgDlgType::mtError, mbOK, mbOK);
      return false;
  }
  return false;
}

bool THelmdeckStartup::Start() {
  if (!LoadConfig()) {
    nExitCode = 1;
    return false;
  }
  // 4. Single instance: before this instance takes the title, so it cannot find itself.
  instance_ = std::make_unique<TSingleInstance>(kApplicationTitle);
  switch (instance_->Claim()) {
    case TSingleInstance::scFirst:
      break;
    case TSingleInstance::scActivatedOther:
      nExitCode = 0;
      return false;
    case TSingleInstance::scOtherNoAnswer:
      std::fprintf(stderr, "helmdeck: another instance is running but did not answer\n");
      nExitCode = 2;
      return false;
    case TSingleInstance::scUnavailable:
      std::fprintf(stderr, "helmdeck: the single-instance lock in %s is not usable; starting anyway\n",
                   qPrintable(instance_->LockPath()));
      break;
  }
  // 5. The application title.
  QCoreApplication::setApplicationName(kApplicationTitle);
  // 6. The settings every single-grain window and command dereferences: loaded once here, not
  // by a window's creation ("Read Setup from file" reloads them into the same objects).
  LoadSingleGrainSetup();
  // 7. The windows.
  CreateWindows();
  QObject::connect(instance_.get(), &TSingleInstance::ActivateRequested, [] {
    if (frmHelmdeck) frmHelmdeck->RaiseAndActivate();
  });
  return true;
}

void THelmdeckStartup::Add(QWidget* window) {
  if (!window) return;
  windows_.emplace_back(window);
  window->hide();
}

// Every window of the program, created once and in this order; each creation handler runs
// here. The main window comes first, so its creation (controller link, COM-port probe, dead-time
// file) runs before any hidden window exists. The hidden windows are created in the order
// listed; a window is added at its place in the list when it is built.
void THelmdeckStartup::CreateWindows() {
  frmHelmdeck = new TfrmHelmdeck;
  windows_.emplace_back(frmHelmdeck);

  // ---- hidden windows, in this order -------------------------------------------------------
  PasswordDlg = new TPasswordDlg(frmHelmdeck);  Add(PasswordDlg);
  InstallPasswordDialog();
  frmSeqOpt = new TfrmSeqOpt;                   Add(frmSeqOpt);
  frmSamples = new TfrmSamples;                 Add(frmSamples);
  Add(CreateGraphWindow());
  Add(CreatePT2DisplayWindow());
  Add(CreatePTDisplayWindow());                 // the other photon timer's window
  Add(CreatePhotoSetupWindow());                // the sample camera's window
  frmProgress = new TfrmProgress;               Add(frmProgress);
  Add(CreateXRFcontrolWindow());
  Add(CreateXRFsetupWindow());
  frmFlexHeadSetUp = new TfrmFlexHeadSetUp;     Add(frmFlexHeadSetUp);
  frmUFltEdit = new TfrmUFltEdit;               Add(frmUFltEdit);
  frmValidComb = new TfrmValidComb;             Add(frmValidComb);
  frmCPOSL = new TfrmCPOSL;                     Add(frmCPOSL);
  frmRunInfo = new TfrmRunInfo;                 Add(frmRunInfo);
  frmNitrogen = new TfrmNitrogen;               Add(frmNitrogen);
  frmShowCommands = new TfrmShowCommands;       Add(frmShowCommands);
  Add(CreateRunQueueWindow());
  {
    const TEMCCDWindows emccd = CreateEMCCDWindows();
    Add(emccd.pSetup);
    Add(emccd.pControl);
    Add(emccd.pCamera);
  }
  Add(CreateFrmSpectrometer());
  Add(new TfrmLogConsole);                      // the logging console, never written to
  frmSGLLDisplay = new TfrmSGLLDisplay;         Add(frmSGLLDisplay);
  Add(CreateStartSeqWindow());
  frmSysOpt = new TfrmSysOpt;                   Add(frmSysOpt);
  // The port the link holds open is available although a probe cannot open it.
  frmSysOpt->Logic().HeldPort = [] {
    return frmHelmdeck && frmHelmdeck->Logic().bOnline ? int(Config.nComPort) : 0;
  };
  frmXYSetUp = new TfrmXYSetUp;                 Add(frmXYSetUp);
  Add(CreateCheckCentreWindow());
  Add(CreateCheckDiscLocationWindow());
  Add(CreateRampTestWindow());
  // ---- end of the hidden windows -----------------------------------------------------------
}

QStringList THelmdeckStartup::CreatedWindows() const {
  QStringList names;
  for (const auto& w : windows_)
    if (w) names << w->objectName();
  return names;
}

int THelmdeckStartup::Run() {
  // 7. Show the main window; closing it ends the loop and the program.
  // (Hidden windows shown meanwhile do not keep the program alive.)
  QApplication::setQuitOnLastWindowClosed(false);
  frmHelmdeck->setAttribute(Qt::WA_DeleteOnClose, true);
  QObject::connect(frmHelmdeck, &QObject::destroyed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  frmHelmdeck->show();
  return QApplication::exec();
}

int RunHelmdeck(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallWidgetPrompter();
  int rc;
  {
    THelmdeckStartup startup;
    rc = startup.Start() ? startup.Run() : startup.ExitCode();
  }
  SetPrompter(nullptr);
  return rc;
}
