#pragma once
// `TfrmHelmdeck`: the main window, the only window the user sees. A fixed-size window of
// 707 x 611 pixels, centred on the screen, with the page control `pctFunctions` (nine tabs) and
// the two panels `pnlStatus` (controller state) and `pnlHints` (what the window is doing) below
// it. The caption is the design caption with four blanks and the build date appended.
#include <QMainWindow>
#include <QString>

class QLabel;
class QTabWidget;

class TfrmHelmdeck : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmHelmdeck(QWidget* parent = nullptr);
  ~TfrmHelmdeck() override;

  // "Velmar TL/OSL Helmdeck   V4.51" + four blanks + the build date.
  static QString CaptionText();

  // Brings the window to the front and gives it the focus (a second start asks for this).
  void RaiseAndActivate();

  QTabWidget* pctFunctions = nullptr;
  QLabel* pnlStatus = nullptr;
  QLabel* pnlHints = nullptr;
  // The tab pages in their order ("Connection" .. "Basic calibration setup").
  QWidget* Tab(int index) const;
};

// The one instance, created at start-up (nullptr before).
extern TfrmHelmdeck* frmHelmdeck;
