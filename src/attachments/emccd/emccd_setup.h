#pragma once
// The rules of the EMCCD set-up window ("EMCCD setup"): the EMCCD settings and the focus table
// edited in the controls, accepted (every control checked before anything is applied, then
// saved), cancelled (the settings loaded again) or read from another file. Three groups of the
// window stay hidden: the camera control (the live view), the controller and sample group and the
// focus test.
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

class TEMCCDInfo;
class TEMCCDLiveLogic;

// The clearing-mode names, in the order `ClearingMode` indexes them.
extern const std::array<const char*, 7> CLEARING_MODE;

class TEMCCDSetupLogic : public QObject {
  Q_OBJECT
public:
  static constexpr int kGridRows = 10;

  explicit TEMCCDSetupLogic(QObject* parent = nullptr);

  // ---- The controls ----
  struct TControls {
    int SetEMCCDTemp = -80;       // -80..-50, step 5
    bool coolControl = true;
    int ReadOutSpeed = 0;         // index in ReadOutSpeedItems, -1 none
    int GainIndex = 0;            // index in GainIndexItems
    bool EMMode = true;
    int EMGain = 250;             // 0..1000, step 10
    bool EMGainVisible = true;    // with EMGainCaption
    int EMCCDBinning = 0;         // index in BinningItems
    int cClearingMode = 0;        // index in CLEARING_MODE
    bool QuantView = true;
    QStringList Flt1Items, Flt2Items;  // the four lower and upper filter-changer positions
    int cboFlt1Illum = -1, cboFlt2Illum = -1;
    int cboIllumLightSource = -1;  // index in the measurement light-source list; -1 none
    double spnIllumPower = 1.0;    // 0.1..100
    int CaptureTime = 10;          // 5..1000 ms
    QString edtMaxFocPos, edtMinSheight, edtMaxSheight;
    // stgFocusTable: rows 1..10 (index 0..9), three cells each.
    std::array<std::array<QString, 3>, kGridRows> Grid;
  };
  TControls C;
  // The grid's header row.
  static const std::array<const char*, 3> GridHeaders;
  static const QStringList ReadOutSpeedItems, GainIndexItems, BinningItems;

  // ---- Handlers ----
  // Creation: the lists filled, the first items selected, "Cooling Control" and "Quant View"
  // checked. Reads no settings.
  void FormCreate();
  // Showing: the shared settings into the controls (loaded now when they were not yet).
  void FormShow();
  // "Accept changes": true when the settings were applied and saved. Numbers that cannot be read
  // (the maximum focus position, the heights, the table's cells) count as 0, and grid rows whose
  // first cell is not a whole number are left out. A choice that is missing from a list or a
  // value outside its range is named in an error box and nothing is changed.
  bool OKClick();
  // "Cancel edit and forget changes": the settings loaded again from the settings file.
  void CancelClick();
  // "Read Setup from file".
  void ReadSetupClick();
  void EMModeClick(bool checked);
  // Delete and Insert in the focus grid on row `row` (1..10).
  void GridDeleteRow(int row);
  void GridInsertRow(int row);
  // The focus test: "OK" or "Warning" and the position, in the two result texts.
  void FocusTestClick(const QString& wavelength, const QString& height);
  QString sFocusResult, sFocusPosition;

  // The camera-control group (hidden): buttons shown, live view calls.
  struct TCameraGroup {
    bool ConnectVisible = true, DisconnectVisible = false, StartLiveVisible = false, StopLiveVisible = false;
    int CameraMode = 1;         // 0 "Conventional", 1 "EM"
    int IntegrationTime = 100;  // 0..1000 ms
  };
  TCameraGroup Cam;
  TEMCCDLiveLogic* Live = nullptr;  // the live view's logic (not owned)
  void CamConnectClick();
  void CamDisconnectClick();
  void StartLiveClick();
  // Stops the update timer first, then the video.
  void StopLiveClick();

  // The controller-and-sample group (hidden): through the shared controller link.
  bool CtrConnected = false;      // "Disconnect" shown and the nine buttons enabled
  void CtrConnectClick();
  void CtrDisconnectClick();

  // The focus position of the shared settings' table (see FocusPositionWarning, emccd_info.h).
  static bool FocusPositionWarning(int WL, int& FocPos, float Height);

  // The controls from a settings record (showing does this with the shared one).
  void FillFrom(const TEMCCDInfo& s);

signals:
  void Changed();
  // The live view is to be shown.
  void ShowLiveView();
};
