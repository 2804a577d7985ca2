#pragma once
// The "Basic calibration setup" tab of the main window without widgets: a service tool for the
// driver board's LED regulation, unlocked by the service password on the driver board tab. Per
// light source (`cboFLightSource`) it reads and writes the feedback calibration limits, the
// integration time parameters, the number of power calibration points and the regulation (PID)
// parameters, drives an LED at a fixed drive voltage and measures feedback voltage and drive
// current. It also saves the board's EEPROM parameter block to a "Base Unit data" file and
// restores it.
//
// Every button runs inside the window's busy switch. Every write opens the privileged mode and
// closes it again on every way out, and every way out ends the busy state. A box whose text is
// not a whole number from 0 to 65535 (the board's 16-bit words) gets a message and nothing is
// sent. An LED switched on by "Measure" is switched off again however the measurement ends.
//
// Backup ("Store in file"): the file is created first; then the bytes 0..N-1 are read; the first
// byte that cannot be read stops the backup, and the file is not written (an older file of that
// name stays as it was). The file is written to a temporary name and renamed.
// Restore ("Load from file"): the file's length field must match its contents exactly before a
// single byte is written; the first write that fails stops the restore with a message naming the
// address (or that the link was lost there). A write is proven only by what the board gives back:
// after every group's write the group is read back, after a restore the whole block, and a
// difference is told with the values (or addresses) so that the user can write again.
#include <QString>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"
#include "console/tabs/typed_value.h"
#include "link/vusk/driver_board.h"

struct TBasicCalView {
  int nLightSource = 0;  // cboFLightSource: "Blue" 0, "IR" 1, "Green" 2

  // "Feed-back calibration parameters".
  QString sMaxV_FB, sAbsMaxV_led, sAbsMaxV_cur;
  // "Integration time parameters".
  QString sLongIntTime, sShortIntTime, sVThres;
  // "Power cal. parameters".
  QString sMnofPt;
  // "Regulation parameters".
  QString sP, sI, sD, sRegStart, sRegTres;
  // "Adjust output".
  int nV_led = 0;  // spnV_led, 0..65535
  QString sV_FB, sV_cur, sV_FB_dev, sV_cur_dev;
  QString sRdy;    // "Yes" / "No" beside "Rdy?"
  bool bMeasureEnabled = true;
  // Parameter block: "Block size in bytes" (1..65535, step 256) and the block progress bar.
  int nBlockSize = 256;
  bool bProgressVisible = false;
  int nProgressMax = 256;
  int nProgress = 0;
  // What was typed into "Driving voltage (V_led):" and "Block size in bytes" (see TypedV_led).
  TTypedEntry V_ledTyped, BlockSizeTyped;
};

class TBasicCalLogic : public THelmdeckTabLogic {
public:
  static constexpr int nMaxCalPoints = 29;

  explicit TBasicCalLogic(THelmdeckLogic& w);
  ~TBasicCalLogic() override;

  static const QStringList& LightSources();

  // Values typed into the boxes (the widget calls these as the user types).
  void SelectLightSource(int index);
  void SetBlockSize(int size);
  void SetV_led(int value);
  // The text typed into those two boxes (or set by their arrows): a whole number in the box's
  // range becomes the value; anything else is refused, with nothing sent, when the value is used.
  void TypedV_led(const QString& text);
  void TypedBlockSize(const QString& text);
  // "Check safe filter?" lives in the window's view (connecting with a log ticks it).
  bool CheckSafeFilter() const { return w.View.bCheckSafeFilter; }
  void SetCheckSafeFilter(bool on);

  // ---- Groups ----
  void ReadFeedbackClick();
  void WriteFeedbackClick();
  void ReadIntegrationClick();
  void WriteIntegrationClick();
  void ReadCalPointsClick();
  void WriteCalPointsClick();
  void ReadRegulationClick();
  void WriteRegulationClick();
  // "Adjust output".
  void CWonClick();
  void CWoffClick();
  void RdyClick();
  void ReadAdjustClick();
  void MeasureClick();
  // Parameter block.
  void StoreInFileClick();
  void LoadFromFileClick();

  bool Running() const { return bRunning; }

  TBasicCalView View;
  TDriverBoard Board;

  // The file dialogs' filter and the folder they start in.
  static QString FileFilter();
  static QString StartFolder();

private:
  // A whole number from 0 to 65535 from a box; false after a message saying what is wrong.
  bool ParseWord(const QString& text, const QString& label, int& value);
  // Integration boxes: a text that is not a whole number is taken as 100 and rewritten.
  int NormaliseIntegration(QString& box);
  void ShowFour(const std::vector<int>& v, int first);
  // A value written to the board and where its read-back reply holds it (a word from reply
  // value `nAt`, or the byte there).
  struct TWritten {
    QString sName;
    int nAt = 1;
    int nValue = 0;
    bool bByte = false;
  };
  // After a group's write: the group read back with board command `readCmd` (c values) and
  // compared; false after a message naming what differs (or that it could not be read).
  bool CheckWritten(int readCmd, int c, const std::vector<TWritten>& written);
  // After a restore: the block read back from the EEPROM and compared with the file's bytes;
  // false after a message naming the addresses that differ.
  bool CheckRestored(const QByteArray& block);
  void Changed() { w.NotifyChanged(); }
  // Runs `body` inside the busy switch, once at a time.
  template <typename F>
  void Run(F body);

  THelmdeckLogic& w;
  bool bRunning = false;
};
