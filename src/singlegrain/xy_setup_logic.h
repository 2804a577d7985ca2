#pragma once
// The rules of the "Single Grain System Set Up" window, without widgets: the settings fields
// edited on two pages, the per-disc positions with the disc-number state machine, and the grain
// positions and pictures that the runner and the single-grain tools ask of this window.
//
// Decisions of this window:
// - `NumberOfGrains`, `GrainPosition` and the pictures of other windows use the geometry of the
//   accepted settings (`SysInfo`); only the window's own picture shows its unaccepted edits.
// - Cancel and "No" to the save question undo the rejected edit of the disc position (entry 0
//   included): the entry gets back the values it had before the edit, not entry 0's.
// - A grid-angle or disc-angle text that is not a number is never converted: a message, and
//   nothing is copied.
// - "Read Setup from file" never copies the settings file onto itself, goes through a temporary
//   file, and keeps the old settings when the copy fails.
// - "Read Setup from file" asks the save question for an edited disc position before it loads:
//   "Yes" keeps the edited position over the one the file brings for that disc, "No" undoes the
//   edit, and the disc then shows the file's position.
#include <QString>

#include "singlegrain/disc_picture.h"
#include "singlegrain/sysinfo.h"

struct TXYSetupFields {
  // "Default Disc Position and Search Parameters"
  float XDistortion = 1, YDistortion = 1, DiagDistortion = 0;
  int HoleChecks = 2, GrainChecks = 2;
  int LocationScan = 1150, GrainScan = 800, FirstSearch = 3000;
  int ScanSpeed = 3500, HoleThreshold = 5700;
  float GreenScanPower = 5, IRScanPower = 1;
  int GreenFSD = 3000, IRFSD = 100;
  int ScanRes1 = 20, ScanRes2 = 2;
  int CurveFitAlg = 0;
  int IRXOffset = 0, IRYOffset = 0;
  // "Individual Disc Positions and Disc Description" (design values before the first show)
  int NColumns = 10, NRows = 10, ColumnSpacing = 600, RowSpacing = 600, Pos1X = 2700, Pos1Y = 2700;
  QString sGridAngle = QStringLiteral("0.00");
  int DiscDiameter = 10000, MarkerDistance = 4000, SampleHoleDiameter = 300, MarkerDiameter = 300;
  // "Initial Estimates of Disc Positions (Green)"
  int nDiscNumber = 1;
  int XCentre = 6000, YCentre = 6000;
  QString sDiscAngle = QStringLiteral("0.00");
};

class TXYSetupLogic {
public:
  // Show (and hide): the fields from `SysInfo`, disc 1, the picture armed.
  void Show();
  void Hide() { Show(); }
  // Copies every value of `SysInfo` into the fields.
  void InitialiseDisplay();

  // The disc number field changed: the save question for an edited position, the infrared to
  // green conversion, the new disc's values.
  void ShowDiscDetails(int disc);
  // The disc centre or angle fields were edited (while armed): into the disc table at once.
  // False (nothing written) when the angle text is not a number.
  bool EditPosition(int x, int y, const QString& angleText);
  // The grid limits: columns limit rows to 32767 div columns and the other way round.
  void SetColumns(int columns);
  void SetRows(int rows);
  // Up and Down in an angle text: +1 or -1 and rewritten with "#0.00"; unchanged when the text
  // is not a number.
  static QString StepAngle(const QString& text, int delta);

  // OK: every field into `SysInfo`, saved; then the disc question. False when the grid angle is
  // not a number or the save failed (message shown; the window stays open).
  bool OK();
  void Cancel();
  // "Set Defaults": entries 1..48 take entry 0's position after the question; true when done
  // (the window then closes with OK).
  bool SetDefaults();
  // "Read Setup from file".
  void ReadSetupFromFile();

  // What the runner and the tools ask of the window.
  int NumberOfGrains() const;
  bool GrainPosition(int GrainNumber, int DiscNumber, int& XMicron, int& YMicron) const;
  void ShowDisc(int DiscNumber, TDiscPicture& pbx) const;
  void ShowLaserPosn(int DiscNumber, int XMicron, int YMicron, QChar LightSource, TDiscPicture& pbx) const;

  // The window's own picture: the edited geometry with the grid angle of the field.
  void DrawOwnPicture(TDiscPicture& pbx) const;
  // The cursor read-out ("%8.0n") for a pixel of the own picture; "-" elsewhere.
  QString ReadOutX(int px, const TDiscPicture& pbx) const;
  QString ReadOutY(int py, const TDiscPicture& pbx) const;

  TXYSetupFields F;
  int CurrentDisc = 1;
  bool PositionChanged = false;
  bool DisplayReady = false;
  bool EditsArmed = false;
  QString sDiscLabel = QStringLiteral("Disc number:");
  static constexpr const char* DisplayFormat = "%8.0n";

private:
  // The save question for the edited position of `CurrentDisc`; "No" undoes the edit. True for
  // "Yes". Clears `PositionChanged`.
  bool AskSavePosition();
  void RestoreEdited();
  TDiscRec BeforeEdit{};
  bool bHaveBefore = false;
};
