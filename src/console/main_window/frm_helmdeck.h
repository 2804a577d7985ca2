#pragma once
// `TfrmHelmdeck`: the main window, the only window the user sees. A fixed-size window of
// 707 x 611 pixels, centred on the screen, with the page control `pctFunctions` (nine tabs) and
// the two panels `pnlStatus` (controller state) and `pnlHints` (what the window is doing) below
// it; the communication log memo `memDisp` docks at the right edge while a log is written (the
// window is then 500 pixels wider). The caption is the design caption with four blanks and the
// build date appended.
//
// The window's behaviour lives in `THelmdeckLogic` (and the tab logic classes); this class only
// builds the widgets, passes the user's actions on and shows the logic's state. Each tab is a
// widget class of its own (tab_connection.h, tab_services.h, tab_dialogue.h, ...) placed at its
// index of the page control; a tab that is not built yet is an empty page.
#include <QMainWindow>
#include <QString>

#include <memory>

#include "console/tabs/basic_cal_logic.h"
#include "console/tabs/dead_time_logic.h"
#include "console/tabs/dialogue_logic.h"
#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/linearisation_logic.h"
#include "console/tabs/pulse_logic.h"
#include "console/tabs/reader_settings_logic.h"
#include "console/tabs/services_logic.h"
#include "console/tabs/upload_logic.h"
#include "console/tabs/vusk_driver_logic.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class TBasicCalTab;
class TConnectionTab;
class TUploadProgress;
class TVuskDriverTab;
class TServicesTab;
class TDialogueTab;
class TReaderSettingsTab;
class TPulseOptionTab;
class TLinearisationTab;
class TDeadTimeTab;

class TfrmHelmdeck : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int nDesignWidth = 707;
  static constexpr int nDesignHeight = 611;

  // Builds the widgets and runs the window's creation (controller link, COM-port probe, stored
  // port, dead-time file).
  explicit TfrmHelmdeck(QWidget* parent = nullptr);
  ~TfrmHelmdeck() override;

  // "Velmar TL/OSL Helmdeck   V4.51" + four blanks + the build date.
  static QString CaptionText();

  // Brings the window to the front and gives it the focus (a second start asks for this).
  void RaiseAndActivate();

  // The logic the widgets show (tests drive it directly).
  THelmdeckLogic& Logic() { return *logic; }
  TServicesLogic& Services() { return *services; }
  TDialogueLogic& Dialogue() { return *dialogue; }
  TReaderSettingsLogic& ReaderSettings() { return *settings; }
  TPulseOptionLogic& PulseOption() { return *pulse; }
  TLinearisationLogic& Linearisation() { return *linearisation; }
  TDeadTimeLogic& DeadTime() { return *deadTime; }
  TVuskDriverLogic& VuskDriver() { return *driver; }
  TBasicCalLogic& BasicCal() { return *basic; }
  TUploadLogic& Upload() { return *upload; }

  QTabWidget* pctFunctions = nullptr;
  QLabel* pnlStatus = nullptr;
  QLabel* pnlHints = nullptr;
  QPlainTextEdit* memDisp = nullptr;
  TConnectionTab* tabConnection = nullptr;
  TServicesTab* tabServices = nullptr;
  TDialogueTab* tabDialogue = nullptr;
  TReaderSettingsTab* tabReaderSettings = nullptr;
  TPulseOptionTab* tabPulseOption = nullptr;
  TLinearisationTab* tabLinearisation = nullptr;
  TDeadTimeTab* tabDeadTime = nullptr;
  TVuskDriverTab* tabVuskDriver = nullptr;
  TBasicCalTab* tabBasicCalibration = nullptr;
  TUploadProgress* pgbComplete = nullptr;  // on the Connection tab, shown while uploading
  // The tab pages in their order ("Connection" .. "Basic calibration setup").
  QWidget* Tab(int index) const;

  // Shows the logic's state in every widget.
  void Refresh();
  // Sizes and places the window for the available area of its screen: the design size where it
  // fits (centred with `centre`, else kept where it is as far as it stays inside), else as much
  // as the area holds at its top left, the content scrolling (see FitWindow).
  void FitToScreen(bool centre);
  QScrollArea* scrContent = nullptr;  // the client: the tabs, the panels and the log

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void TabChanged(int index);
  void ActiveTabSet(int index);

  std::unique_ptr<THelmdeckLogic> logic;
  std::unique_ptr<TServicesLogic> services;
  std::unique_ptr<TDialogueLogic> dialogue;
  // Destroyed before the window logic (reverse order of declaration).
  std::unique_ptr<TReaderSettingsLogic> settings;
  std::unique_ptr<TPulseOptionLogic> pulse;
  std::unique_ptr<TLinearisationLogic> linearisation;
  std::unique_ptr<TDeadTimeLogic> deadTime;
  std::unique_ptr<TVuskDriverLogic> driver;
  std::unique_ptr<TBasicCalLogic> basic;
  std::unique_ptr<TUploadLogic> upload;
  bool bShownOnce = false;
  bool bClosed = false;
  bool bRefreshing = false;
  bool bLogShown = false;
  bool bPlacedShown = false;
  bool bScreenHooked = false;
  QWidget* pContent = nullptr;
};

// The one instance, created at start-up (nullptr before).
extern TfrmHelmdeck* frmHelmdeck;
