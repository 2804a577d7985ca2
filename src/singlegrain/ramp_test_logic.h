#pragma once
// The rules of the "Check Laser Power " window, without widgets: the control value of the green
// or infrared laser stepped from 0 to 100 %, the power sensor read three times a step, the mean
// converted to milliwatts with the detector reading for 1 mW of that laser, and the curve saved
// as text.
//
// Decisions of this window:
// - The laser and its full-scale value are taken at Start and hold for the whole ramp (and for
//   the saved readings of its rows); a full-scale value of 0 or less refuses the ramp.
// - A sensor read that fails ends the ramp with a message and the laser off.
// - Stop during a ramp ends it after the read in progress, laser off; Exit during a ramp does
//   nothing; closing the window during a ramp acts as Stop.
// - The file is written to a temporary name and renamed only when complete.
// - Laser lines go to the controller with "." whatever the locale.
// - While another single-grain tool's operation holds the link's busy count, Start and Stop
//   (outside a ramp) are refused with a message.
#include <QChar>
#include <QString>

#include <functional>
#include <vector>

class TIn_Ctr;

class TRampTestLogic {
public:
  struct TRow {
    int Control;   // percent
    double Power;  // mW
  };

  void Show();
  void Start();   // "&Start Ramp test"
  void Stop();    // "Sto&p Ramp test"
  // "Sa&ve data": false when nothing was written (cancelled or failed, with a message).
  bool SaveData();
  // "E&xit": true when the window may close.
  bool Exit() const { return !Running(); }
  // The window frame's close: during a ramp it is Stop.
  void FormClose();
  void ChangeLaserToGreen() { GreenSelected = true; Changed(); }
  void ChangeLaserToIR() { GreenSelected = false; Changed(); }

  // The file's text for the rows with full-scale value `fsd`.
  static QString RampText(const std::vector<TRow>& rows, int fsd);

  // ---- State
  bool GreenSelected = true;
  std::vector<TRow> Rows;
  QString Title;
  int nRowCounter = 0;
  bool bRampStopped = false;
  bool Running() const { return bRunning; }
  bool StartEnabled() const { return !bRunning; }
  bool SaveEnabled() const { return !bRunning; }
  bool StopEnabled() const { return bRunning; }

  std::function<void()> OnChanged;  // also replots the graph

  TIn_Ctr* Link() const;

private:
  void Changed();
  bool SetLaserPower(TIn_Ctr& l, int pwr);
  void LaserOff(TIn_Ctr& l);
  bool ReadSensor(TIn_Ctr& l, int& value);
  bool bRunning = false;
  bool bRampGreen = true;  // the laser of the ramp under way (or of the last one)
  int nRampFSD = 0;        // its full-scale value
};
