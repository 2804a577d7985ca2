#include "console/app/startup.h"

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialogs/dialog_support.h"
#include "link/passwords.h"
#include "platform/stop_signals.h"
#include "dialogs/frm_cposl.h"
#include "console/app/event_guard.h"
#include "console/app/screenshots.h"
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
  EventGuard::SetReaction(nullptr);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) delete it->data();
  windows_.clear();
}

namespace {

// Qt's own command-line options (QGuiApplication's and QApplication's), each as "-name" or
// "--name"; those of the first list take a value (the next argument, or "=value").
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qmljsdebugger", "qwindowgeometry", "geometry", "qwindowtitle",
                                       "title", "qwindowicon", "icon", "display", "name", "style",
                                       "stylesheet", "session", "fontengine", "qdevicepixelratio"};
const char* const kQtFlagOptions[] = {"reverse", "nograb", "dograb", "sync", "widgetcount", "testability"};

// The first argument that is neither Qt's nor the console's, or nullptr. Read before the
// application exists, so a wrong argument is refused without a display.
const char* UnknownArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() < 2 || a[0] != '-') return argv[i];
    a.erase(0, a.compare(0, 2, "--") == 0 ? 2 : 1);
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    bool known = false;
    for (const char* o : kQtValueOptions)
      if (name == o) {
        known = true;
        if (eq == std::string::npos && ++i >= argc) return argv[i - 1];  // the value is missing
      }
    for (const char* o : kQtFlagOptions)
      if (name == o && eq == std::string::npos) known = true;
    if (!known) return argv[i];
  }
  return nullptr;
}

}  // namespace

void THelmdeckStartup::Report(const QString& text, const QString& detail, TMsgDlgType type) {
  // Standard error first, line by line (the box's "\n\r" is one line break there), with what the
  // box leaves out: where the record was looked for and how to make one.
  QString shown = text.trimmed();
  shown.replace(QLatin1String("\n\r"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  for (const QString& line : shown.split(QLatin1Char('\n')))
    std::fprintf(stderr, "helmdeck: %s\n", qPrintable(line));
  if (!detail.isEmpty()) std::fprintf(stderr, "helmdeck: %s\n", qPrintable(detail));
  std::fflush(stderr);
  if (bBoxesUnanswered) return;
  MessageDlg(text, type, mbOK, mbOK);
}

bool THelmdeckStartup::LoadConfig() {
  // The configuration path.
  try {
    sConfigPath = ConfigPath();
  } catch (const EFolderError& e) {
    Report(QString("The configuration record cannot be found: %1.").arg(QString::fromUtf8(e.what())), QString(),
           TMsgDlgType::mtError);
    return false;
  }
  // The record.
  QString error;
  switch (LoadConfigRecord(sConfigPath, Config, &error)) {
    case TConfigLoad::clOk:
      InstallModelSources();
      return true;
    case TConfigLoad::clMissing:
      Report(error,
             QString("looked for %1 (HELMDECK_COMMON_APPDATA chooses the folder; build/write-config writes a record)")
                 .arg(sConfigPath),
             TMsgDlgType::mtInformation);
      return false;
    case TConfigLoad::clShort:
    case TConfigLoad::clUnreadable:
      Report(error, QString(), TMsgDlgType::mtError);
      return false;
  }
  return false;
}

bool THelmdeckStartup::Start() {
  if (!LoadConfig()) {
    nExitCode = 1;
    return false;
  }
  // Single instance: before this instance takes the title, so it cannot find itself.
  instance_ = std::make_unique<TSingleInstance>(kApplicationTitle);
  switch (instance_->Claim()) {
    case TSingleInstance::scFirst:
      break;
    case TSingleInstance::scActivatedOther:
      nExitCode = 0;
      return false;
    case TSingleInstance::scOtherNoAnswer:
      std::fprintf(stderr, "helmdeck: another instance is running but did not answer (%s)\n",
                   qPrintable(instance_->Reason()));
      nExitCode = 2;
      return false;
    case TSingleInstance::scUnavailable:
      std::fprintf(stderr, "helmdeck: the single-instance lock is not usable (%s); starting anyway\n",
                   qPrintable(instance_->Reason()));
      break;
  }
  // The application title.
  QCoreApplication::setApplicationName(kApplicationTitle);
  // The machine's password file, when it is there but cannot be trusted, is said once here.
  if (const QString problem = PasswordSettingProblem(); !problem.isEmpty())
    Report(problem, QString(), TMsgDlgType::mtWarning);
  // The settings every single-grain window and command dereferences: loaded once here, not
  // by a window's creation ("Read Setup from file" reloads them into the same objects).
  LoadSingleGrainSetup();
  // The windows.
  CreateWindows();
  // A widget is polished (its style's set-up for drawing it) as its window first shows, or when
  // a layout first measures it; the request each widget posted at its creation would polish
  // every hidden window's widgets at the first turn of the loop.
  QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
  // A handler that fails is told to the user by the main window, which makes the reader safe.
  EventGuard::SetReaction([](const QString& what) {
    if (frmHelmdeck)
      frmHelmdeck->Logic().HandlerFailed(what);
    else
      ShowError(QStringLiteral("The last action ended with an internal error: %1.").arg(what));
  });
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
  // Where nobody can answer it, the password is asked through the prompter, which cancels.
  if (!bBoxesUnanswered) InstallPasswordDialog();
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
  // Show the main window; closing it ends the loop and the program.
  // (Hidden windows shown meanwhile do not keep the program alive.)
  QApplication::setQuitOnLastWindowClosed(false);
  frmHelmdeck->setAttribute(Qt::WA_DeleteOnClose, true);
  CloseOnStopSignals(frmHelmdeck);
  QObject::connect(frmHelmdeck, &QObject::destroyed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  frmHelmdeck->show();
  return QApplication::exec();
}

void CloseOnStopSignals(QWidget* window) {
  if (!window) return;
  auto* stops = new TStopSignals({SIGHUP, SIGINT, SIGTERM}, window);
  QObject::connect(stops, &TStopSignals::Arrived, window, [window](int) { window->close(); });
}

QString HelmdeckUsageText() {
  return QStringLiteral(
      "usage: helmdeck [--help] [Qt options such as -platform NAME]\n"
      "The service console of the TL/OSL reader (\"TL/OSL Helmdeck\"). It reads the configuration\n"
      "record <HELMDECK_COMMON_APPDATA>/Velmar/Tovix.cfg (build/write-config writes one), ends when\n"
      "another console runs (raising that one's window) and shows its main window.\n"
      "Environment:\n"
      "  HELMDECK_COMMON_APPDATA   machine-wide application data (default /var/lib/helmdeck)\n"
      "  HELMDECK_PROGRAM_FILES    program files (default /opt/helmdeck)\n"
      "  HELMDECK_PROGRAM_DIR      the command-definition files (default the program's folder)\n"
      "  HELMDECK_COM1 .. HELMDECK_COM8   device paths of COM1 .. COM8 (default /dev/ttyS0 ..)\n"
      "  HELMDECK_SCREENSHOTS=FOLDER      write a picture of every tab and dialog there, then end\n"
      "  XDG_RUNTIME_DIR, TMPDIR   where the user's single-instance lock lies (the first, else\n"
      "                            the second, else /tmp)\n"
      "The passwords are the machine's: /etc/helmdeck/passwords (root's alone; see the README).\n"
      "A closed terminal, Ctrl+C or a kill (SIGHUP, SIGINT, SIGTERM) close the console as its\n"
      "close button does.\n"
      "Start-up errors go to standard error too. Where nobody sees the screen (offscreen, or\n"
      "HELMDECK_SCREENSHOTS) no box is shown: each goes to standard error and takes the answer that\n"
      "changes nothing. Exit status: 0 ended normally or raised the running console, 1 no usable\n"
      "configuration record, 2 wrong arguments or another console that did not answer.\n");
}

int RunHelmdeck(int argc, char** argv) {
  // Help needs no display: it is answered before the application connects to one.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(qPrintable(HelmdeckUsageText()), stdout);
      return 0;
    }
  if (const char* wrong = UnknownArgument(argc, argv)) {
    std::fprintf(stderr, "helmdeck: unknown argument %s\n%s", wrong, qPrintable(HelmdeckUsageText()));
    return 2;
  }
  // Every event through the guard: no exception out of a handler ends the console.
  THelmdeckApplication app(argc, argv);
  // What Qt did not take as its own is not an argument of the console.
  if (argc > 1) {
    std::fprintf(stderr, "helmdeck: unknown argument %s\n%s", argv[1], qPrintable(HelmdeckUsageText()));
    return 2;
  }
  // Where nobody sees the screen (offscreen, a screenshot run) no box waits for an answer.
  const bool unseen = NobodySeesTheScreen() || !ScreenshotFolder().isEmpty();
  InstallWidgetPrompter(unseen);
  int rc;
  {
    THelmdeckStartup startup;
    startup.bBoxesUnanswered = unseen;
    rc = startup.Start() ? startup.Run() : startup.ExitCode();
  }
  SetPrompter(nullptr);
  return rc;
}
