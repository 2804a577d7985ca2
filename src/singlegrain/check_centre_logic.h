#pragma once
// The rules of the "Check Laser Centring" window, without widgets: the stage drives the laser spot
// to the disc centre of the disc table, the operator clicks where the spot is seen on the picture
// of the disc, the estimate moves by the offset, and on acceptance the new centre goes into the
// disc table (in memory).
//
// Decisions of this window:
// - The position is set up once per show (at the first activation), not at every activation.
// - A click is turned into micrometres with the scales of this window's own picture, X and Y
//   each with its own.
// - Closing the window switches both lasers off before the controller is told to stop
//   ("CA"); a close while an operation runs stops it first (the close steps follow once it has
//   unwound).
// - While an operation talks to the controller, the other controller actions and the idle tick
//   are refused; carousel positions outside 1..48 are refused. While another single-grain tool's
//   operation holds the link's busy count, this window's actions are refused with a status text
//   and the idle tick keeps out (also while a query awaits its reply or a run is under way).
// - A laser power outside 0..100 % is refused before anything is sent; a refused change puts
//   the power field and the laser box back to what the laser was last given. A power is sent
//   with one decimal and the field shows it so.
// - A failed move is shown in the status bar.
#include <QString>

#include <functional>

class TDiscPicture;
class TIn_Ctr;

class TCheckCentreLogic {
public:
  TCheckCentreLogic();

  static constexpr int kIdleIntervalMs = 60000;

  // ---- Window events and controls
  void Show();
  void Activate();
  void SetUpThisPosition();
  void MoveToPosition();
  // Mouse down on the picture at pixel (x, y) of `picture`.
  void NewEstimate(int x, int y, const TDiscPicture& picture);
  void SetGreenLaser();
  void SetIRLaser();
  // The acceptance question; true when the estimate was stored.
  bool CheckWhetherToSave();
  void ChangeClick();          // "Change..."
  void ResetEncodersClick();   // "R"
  void OKClick();              // then the window closes
  void FormClose();
  void IdleTick();

  // ---- State
  int CurrentPosition = 1;
  int OriginalX = 0, OriginalY = 0;
  int EstimateX = 0, EstimateY = 0;
  bool EstimateChanged = false;
  float GreenPower = 5, IRPower = 1;
  bool GreenOn = false, IROn = false;
  bool TimerExists = false;   // created on show, freed on close
  bool TimerEnabled = false;  // off around every operation
  QString Status;
  bool Running() const { return nRunning > 0; }
  QString PositionLabel() const { return QStringLiteral("Current Position: ") + QString::number(CurrentPosition); }
  QString EstimateLabel() const;

  // ---- Hooks
  std::function<void()> OnChanged;
  std::function<void(bool)> OnBusyCursor;
  // The stage move and the encoder reset of the disc-location window; without them the logic
  // uses a stage mover of its own on the shared link.
  std::function<bool(int X, int Y)> Move;
  std::function<void()> ResetEncoders;

  TIn_Ctr* Link() const;

private:
  class TOperation;
  friend class TOperation;
  void SetStatus(const QString& s);
  void Changed();
  void SendLaser(bool green);
  // True (with the status text) when another tool's operation holds the link.
  bool Refused(const TIn_Ctr& l);
  void DoClose(TIn_Ctr& l);
  void AfterOperation();
  int nRunning = 0;
  bool bSetUpPending = false;
  bool bCloseAfter = false;
  // What each laser was last given.
  float fGreenSent = 5, fIRSent = 1;
  bool bGreenSentOn = false, bIRSentOn = false;
};
