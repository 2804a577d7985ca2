/*
 * Keeps the state behind a set-up window in the fields of F and moves it between the settings in
 * SysInfo, the disc table and F itself. InitialiseDisplay fills F from the settings and OK writes
 * it back, whereas an edited disc position goes into DiscTable at once. BeforeEdit and
 * PositionChanged therefore remember an edit that can still be undone: changing the disc, OK and
 * loading a file settle it by a question, Cancel without one. Show has to run before the window's
 * own picture can be drawn, because it sets DisplayReady.
 */
#include "singlegrain/xy_setup_logic.h"

#include <cmath>

#include "model/errors.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"
#include "singlegrain/geometry.h"

namespace {

bool ParseAngle(const QString& text, float& value) {
  double d = 0;
  // The 1e30 bound keeps the later conversion to float within range, since a double such as 1e300
  // is finite but too large for a float. On failure `value` is left as it was.
  if (!TryStrToFloat(text, d) || !std::isfinite(d) || std::fabs(d) > 1e30) return false;
  value = float(d);
  return true;
}

void NotANumber(const QString& text) {
  ShowError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

QString Angle2(float v) { return FormatFloat(QStringLiteral("#0.00"), double(v)); }

}  // namespace

void TXYSetupLogic::InitialiseDisplay() {
  // Without settings the fields keep what they held, at first the design values of TXYSetupFields.
  if (!SysInfo) return;
  const TSysInfo& s = *SysInfo;
  F.XDistortion = s.XDistortionValue;
  F.YDistortion = s.YDistortionValue;
  F.DiagDistortion = s.DiagDistortion;
  F.HoleChecks = s.HoleChecks;
  F.GrainChecks = s.GrainChecks;
  F.LocationScan = s.LocationScanL;
  F.GrainScan = s.GrainScanL;
  F.FirstSearch = s.FirstSearchL;
  F.ScanSpeed = s.ScanSpeed;
  F.HoleThreshold = s.HoleThreshold;
  F.GreenScanPower = s.GreenScanPower;
  F.IRScanPower = s.IRScanPower;
  F.GreenFSD = s.GreenFSD;
  F.IRFSD = s.IRFSD;
  F.ScanRes1 = s.ScanResolution1;
  F.ScanRes2 = s.ScanResolution2;
  F.CurveFitAlg = s.ReflCurveFitAlgorithm;
  F.IRXOffset = s.IRXOffset;
  F.IRYOffset = s.IRYOffset;
  F.NColumns = s.NColumns;
  F.NRows = s.NRows;
  F.ColumnSpacing = s.ColumnSpacing;
  F.RowSpacing = s.RowSpacing;
  F.Pos1X = s.Pos1X;
  F.Pos1Y = s.Pos1Y;
  // The grid angle is held as text, so a half-typed number can stay in the field; OK and
  // DrawOwnPicture parse it again.
  F.sGridAngle = FormatFloat(QStringLiteral("##0.00"), double(s.GridAngle));
  F.DiscDiameter = s.DiscDiameter;
  F.MarkerDistance = s.MarkerDistance;
  F.SampleHoleDiameter = s.SampleHoleDiameter;
  F.MarkerDiameter = s.MarkerDiameter;
}

void TXYSetupLogic::Show() {
  InitialiseDisplay();
  // Cleared before ShowDiscDetails, which would otherwise ask about an edit left from an earlier
  // showing.
  PositionChanged = false;
  bHaveBefore = false;
  F.nDiscNumber = 1;
  CurrentDisc = 1;
  ShowDiscDetails(1);
  DisplayReady = true;
  EditsArmed = true;
}

// Puts back only the three values an edit can change; the laser type and the flags of the entry
// stay as they are. With no remembered entry it just clears the edit state, so calling it twice
// does no harm.
void TXYSetupLogic::RestoreEdited() {
  if (bHaveBefore) {
    TDiscRec& d = DiscTable[size_t(CurrentDisc)];
    d.XCentreDistance = BeforeEdit.XCentreDistance;
    d.YCentreDistance = BeforeEdit.YCentreDistance;
    d.ScannerAngle = BeforeEdit.ScannerAngle;
  }
  bHaveBefore = false;
  PositionChanged = false;
}

bool TXYSetupLogic::AskSavePosition() {
  const TModalResult a = MessageDlg(
      QStringLiteral("Do you want to save this new position for disc number %1 ?").arg(CurrentDisc),
      TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes);
  if (a != mbYes) {
    RestoreEdited();
    return false;
  }
  // Yes needs no copying, because EditPosition has already put the new values into the table;
  // forgetting the old ones is enough.
  bHaveBefore = false;
  PositionChanged = false;
  return true;
}

void TXYSetupLogic::ShowDiscDetails(int disc) {
  if (disc < 0 || disc >= kDiscEntries) return;
  // The question for an edited position; No undoes the edit.
  if (PositionChanged) AskSavePosition();
  // An infrared-measured disc is shown in green coordinates, once.
  EditsArmed = false;
  TDiscRec& d = DiscTable[size_t(disc)];
  // The subtraction must happen once per entry, and changing the letter to G ensures that. With an
  // X offset of 50, a stored 6050 becomes 6000, and the next visit finds G and leaves it alone.
  if (d.LaserType == QChar('A')) {
    const int ox = SysInfo ? SysInfo->IRXOffset : 0, oy = SysInfo ? SysInfo->IRYOffset : 0;
    d.XCentreDistance -= ox;
    d.YCentreDistance -= oy;
    d.LaserType = QChar('G');
  }
  // Its values.
  F.nDiscNumber = disc;
  F.XCentre = d.XCentreDistance;
  F.YCentre = d.YCentreDistance;
  F.sDiscAngle = Angle2(d.ScannerAngle);
  // Editing was disarmed while the fields were filled, so an EditPosition call caused by filling
  // them would have returned before touching the table, where CurrentDisc still named the previous
  // disc.
  EditsArmed = true;
  CurrentDisc = disc;
  sDiscLabel = disc == 0 ? QStringLiteral("Default disc position data...") : QStringLiteral("Disc number:");
  PositionChanged = false;
  bHaveBefore = false;
}

bool TXYSetupLogic::EditPosition(int x, int y, const QString& angleText) {
  F.XCentre = x;
  F.YCentre = y;
  F.sDiscAngle = angleText;
  // The fields take the input even when it goes no further, so a half-typed angle stays visible in
  // F while the table keeps its last valid position.
  if (!EditsArmed) return true;
  float angle = 0;
  if (!ParseAngle(angleText, angle)) return false;
  TDiscRec& d = DiscTable[size_t(CurrentDisc)];
  // Only the first edit is remembered. If X goes from 6000 to 6010 and then to 6020, BeforeEdit
  // still holds 6000, which is what No or Cancel brings back.
  if (!bHaveBefore) {
    BeforeEdit = d;
    bHaveBefore = true;
  }
  d.XCentreDistance = x;
  d.YCentreDistance = y;
  d.ScannerAngle = angle;
  PositionChanged = true;
  return true;
}

void TXYSetupLogic::SetColumns(int columns) {
  // The lower limit of 1 also protects the division below. The value just entered wins and the
  // other one gives way: with 200 columns the limit is 32767 / 200 = 163 rows, so 200 rows drop to
  // 163 and the product is 32600.
  F.NColumns = std::clamp(columns, 1, 32767);
  const int maxRows = 32767 / F.NColumns;
  if (F.NRows > maxRows) F.NRows = maxRows;
}

void TXYSetupLogic::SetRows(int rows) {
  F.NRows = std::clamp(rows, 1, 32767);
  // Mirror image of SetColumns: here the rows win and the columns are cut.
  const int maxColumns = 32767 / F.NRows;
  if (F.NColumns > maxColumns) F.NColumns = maxColumns;
}

QString TXYSetupLogic::StepAngle(const QString& text, int delta) {
  double d = 0;
  if (!TryStrToFloat(text, d) || !std::isfinite(d)) return text;
  // A step of +1 turns 12.5 into 13.50. The result is not wrapped at a full turn.
  return FormatFloat(QStringLiteral("#0.00"), d + delta);
}

bool TXYSetupLogic::OK() {
  float grid = 0, angle = 0;
  // Both texts are checked before anything is written, so a bad one leaves the settings untouched.
  // The parsed disc angle is not used further, because EditPosition has already stored it in the
  // table.
  if (!ParseAngle(F.sGridAngle, grid)) {
    NotANumber(F.sGridAngle);
    return false;
  }
  if (!ParseAngle(F.sDiscAngle, angle)) {
    NotANumber(F.sDiscAngle);
    return false;
  }
  if (!SysInfo) return false;
  TSysInfo& s = *SysInfo;
  s.XDistortionValue = F.XDistortion;
  s.YDistortionValue = F.YDistortion;
  s.DiagDistortion = F.DiagDistortion;
  s.HoleChecks = F.HoleChecks;
  s.GrainChecks = F.GrainChecks;
  s.LocationScanL = F.LocationScan;
  s.GrainScanL = F.GrainScan;
  s.FirstSearchL = F.FirstSearch;
  s.ScanSpeed = F.ScanSpeed;
  s.HoleThreshold = F.HoleThreshold;
  s.GreenScanPower = F.GreenScanPower;
  s.IRScanPower = F.IRScanPower;
  s.GreenFSD = F.GreenFSD;
  s.IRFSD = F.IRFSD;
  s.ScanResolution1 = F.ScanRes1;
  s.ScanResolution2 = F.ScanRes2;
  s.ReflCurveFitAlgorithm = F.CurveFitAlg;
  s.IRXOffset = F.IRXOffset;
  s.IRYOffset = F.IRYOffset;
  s.NColumns = F.NColumns;
  s.NRows = F.NRows;
  s.ColumnSpacing = F.ColumnSpacing;
  s.RowSpacing = F.RowSpacing;
  s.Pos1X = F.Pos1X;
  s.Pos1Y = F.Pos1Y;
  s.GridAngle = grid;
  s.DiscDiameter = F.DiscDiameter;
  s.MarkerDistance = F.MarkerDistance;
  s.SampleHoleDiameter = F.SampleHoleDiameter;
  s.MarkerDiameter = F.MarkerDiameter;
  if (!s.Save()) {
    ShowError(s.LastError());
    return false;
  }
  // Shows the same disc again to raise the question about a pending position. This happens only
  // after a successful save, and either answer still lets OK return true.
  ShowDiscDetails(F.nDiscNumber);
  return true;
}

void TXYSetupLogic::Cancel() {
  if (PositionChanged) RestoreEdited();
}

bool TXYSetupLogic::SetDefaults() {
  const QString q = QStringLiteral("This will set the disc positions and hole\r\nangles for all the discs to the default\r\n"
                                   "values specified for disc zero. Is this\r\nOK?");
  if (MessageDlg(q, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mbYes) return false;
  // Edits go straight into the table, so if disc 0 is being edited, its new values are the ones
  // handed on.
  const TDiscRec& d0 = DiscTable[0];
  for (int n = 1; n < kDiscEntries; ++n) {
    TDiscRec& d = DiscTable[size_t(n)];
    d.XCentreDistance = d0.XCentreDistance;
    d.YCentreDistance = d0.YCentreDistance;
    d.ScannerAngle = d0.ScannerAngle;
    d.FlagA = d.FlagB = true;
  }
  // The edit state is dropped before the redisplay; otherwise the question would come up, and
  // answering No would put the old position back over the defaults.
  PositionChanged = false;
  bHaveBefore = false;
  ShowDiscDetails(F.nDiscNumber);
  return true;
}

void TXYSetupLogic::ReadSetupFromFile() {
  const QString target = SysInfo ? SysInfo->FileName() : SingleGrainSetupFile();
  const QString chosen = PromptOpenFile(QStringLiteral("Open SG set-up"), MakerFolder(),
                                        QStringLiteral("SG setup (SGSETUP.INI)|SGSETUP.INI|All INI Files|*.INI|All Files|*.*"));
  if (chosen.isEmpty()) return;
  const QString q = QStringLiteral(" Do you want to overwrite present SG setup file %1 with %2?").arg(target, chosen);
  if (MessageDlg(q, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mbYes) return;
  // An edited position is settled before the load replaces the disc table.
  const int editedDisc = CurrentDisc;
  TDiscRec edited{};
  const bool keepEdit = PositionChanged && AskSavePosition();
  // A copy is needed because loading replaces the table. After No, AskSavePosition has already
  // restored the entry and there is nothing to carry over.
  if (keepEdit) edited = DiscTable[size_t(editedDisc)];
  QString error;
  if (!CopyFileSafely(chosen, target, {}, &error)) {
    ShowError(QStringLiteral("The single-grain set-up could not be read from \"%1\": %2; the present set-up is kept.")
                  .arg(chosen, error));
    // Nothing has been loaded yet, so the table still holds the position as the question left it.
    return;
  }
  LoadSingleGrainSetup(target);
  if (keepEdit) {
    // The kept position is in green coordinates, as the window showed it.
    TDiscRec& d = DiscTable[size_t(editedDisc)];
    d.XCentreDistance = edited.XCentreDistance;
    d.YCentreDistance = edited.YCentreDistance;
    d.ScannerAngle = edited.ScannerAngle;
    // The laser type has to travel with the position. If the file's entry were marked A,
    // ShowDiscDetails below would subtract the infrared offsets from coordinates that are already
    // green.
    d.LaserType = edited.LaserType;
  }
  InitialiseDisplay();
  ShowDiscDetails(F.nDiscNumber);
}

int TXYSetupLogic::NumberOfGrains() const { return SettingsGeometry().NumberOfGrains(); }

bool TXYSetupLogic::GrainPosition(int GrainNumber, int DiscNumber, int& XMicron, int& YMicron) const {
  const TDiscGeometry g = SettingsGeometry();
  // Grains count from 1, while disc 0, the default entry, is accepted too. When false is returned,
  // XMicron and YMicron have not been written.
  if (GrainNumber < 1 || GrainNumber > g.NumberOfGrains()) return false;
  if (DiscNumber < 0 || DiscNumber >= kDiscEntries || !DiscFlagsSet(DiscNumber)) return false;
  double x = 0, y = 0;
  GrainOffset(GrainNumber, g.NColumns, g.ColumnSpacing, g.RowSpacing, g.Pos1X, g.Pos1Y, x, y);
  // The offsets are rounded to whole numbers first; in the default rounding mode halves go to the
  // even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  GrainToStage(int(std::nearbyint(x)), int(std::nearbyint(y)), DiscNumber, XMicron, YMicron);
  return true;
}

void TXYSetupLogic::ShowDisc(int DiscNumber, TDiscPicture& pbx) const { pbx.ShowDisc(DiscNumber, SettingsGeometry()); }

void TXYSetupLogic::ShowLaserPosn(int DiscNumber, int XMicron, int YMicron, QChar LightSource,
                                  TDiscPicture& pbx) const {
  (void)DiscNumber;
  pbx.ShowLaserPosn(XMicron, YMicron, LightSource, SettingsGeometry());
}

void TXYSetupLogic::DrawOwnPicture(TDiscPicture& pbx) const {
  if (!DisplayReady) return;
  float grid = 0;
  if (!ParseAngle(F.sGridAngle, grid)) return;  // an unfinished text draws nothing new
  // Starts from the accepted geometry and replaces the values that can be edited here, so whatever
  // else it contains still comes from the settings.
  TDiscGeometry g = SettingsGeometry();
  g.NColumns = F.NColumns;
  g.NRows = F.NRows;
  g.ColumnSpacing = F.ColumnSpacing;
  g.RowSpacing = F.RowSpacing;
  g.Pos1X = F.Pos1X;
  g.Pos1Y = F.Pos1Y;
  g.DiscDiameter = F.DiscDiameter;
  g.MarkerDistance = F.MarkerDistance;
  g.MarkerDiameter = F.MarkerDiameter;
  g.SampleHoleDiameter = F.SampleHoleDiameter;
  g.GridAngle = grid;
  try {
    pbx.ShowDisc(CurrentDisc, g);
  } catch (const ERangeError&) {
    // A position that cannot be computed is not drawn.
  }
}

QString TXYSetupLogic::ReadOutX(int px, const TDiscPicture& pbx) const {
  // The scale is tested first, so a picture without a positive one reads as a dash. At 25 microns
  // per pixel, column 10 reads 250.
  if (pbx.MicronsPerPixel() <= 0 || px < 0 || px >= pbx.Size().width()) return QStringLiteral("-");
  return Format(DisplayFormat, {px * pbx.MicronsPerPixel()});
}

QString TXYSetupLogic::ReadOutY(int py, const TDiscPicture& pbx) const {
  if (pbx.MicronsPerPixel() <= 0 || py < 0 || py >= pbx.Size().height()) return QStringLiteral("-");
  // Pixel rows count downwards but the read-out grows upwards, hence the subtraction. With a
  // height of 400 at 25 microns per pixel, row 100 reads 300 * 25 = 7500.
  return Format(DisplayFormat, {(pbx.Size().height() - py) * pbx.MicronsPerPixel()});
}
