/*
 * Builds one JSON record for each event of the disc search and writes it to the log under a
 * readable tag. Each record function returns an empty string at once when logging is off;
 * otherwise it fills a record started by Record and hands it to Write, which logs the text and
 * returns it. Searches, scans and moves are bracketed by records with a Begin or End member, and
 * an End with Result false marks an abort or failure. Member names and tags are plain text that
 * log readers may match, so renaming one changes the log format.
 */
#include "singlegrain/sg_events.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "link/in_ctr.h"
#include "link/log.h"
#include "link/shared_link.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "singlegrain/sysinfo.h"

namespace {

using json = nlohmann::ordered_json;

// A float as the double of its shortest decimal text, so that 5.1f is written 5.1.
json Single(float v) {
  // JSON has no infinity or NaN, so these become null.
  if (!std::isfinite(v)) return nullptr;
  char buf[64];
  // to_chars without a precision writes the shortest text that reads back as the same float.
  // Widening 5.1f directly would give about 5.0999999 in the log.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  double d = v;
  std::from_chars(buf, r.ptr, d);
  return d;
}

// Needs no detour through text, because the value is already a double and the JSON writer prints
// it in short form.
json Double(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

json Char(QChar c) { return QString(c).toStdString(); }

// ordered_json keeps members in the order they are added, so Event comes first and the assignments
// in each function below fix the layout of its line.
json Record(const char* event) {
  json j;
  j["Event"] = event;
  return j;
}

std::string Write(const QString& tag, const json& j) {
  // An indent of -1 keeps the record on one line. The replace handler puts a substitute character
  // in place of invalid UTF-8, where the default handler would throw and let a log call break the
  // search.
  std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
  LogInfo(tag, QString::fromStdString(text));
  return text;
}

// Tested before any record is built, so disabled logging costs little more than this load.
bool Off() { return !LoggingEnabled.load(); }

// Any number other than 1 or 2 gives "Three", so callers must pass 1 to 3.
const char* HoleWord(int hole) {
  switch (hole) {
    case 1: return "One";
    case 2: return "Two";
    default: return "Three";
  }
}

}  // namespace

std::string LogSGMessage(const QString& text) {
  // The link's own log gets the message before the logging test, so it is written there even when
  // JSON logging is off and the result is empty.
  if (TIn_Ctr* link = SharedLink()) link->Log(text);
  if (Off()) return {};
  json j = Record("Message");
  j["Message"] = text.toStdString();
  return Write(QStringLiteral("Message SG"), j);
}

// The id is just the current time as text in the user's locale. Two calls that format to the same
// text share an id, and nothing here makes it unique.
QString SGScanId() { return TIn_Ctr::DateTimeText(Clock().Now(), UserLocale()); }

// Copies the settings in force at the start of a search, so that its later records can be read
// against them. The two scan powers are floats and go through Single; the other settings are
// stored as they are.
std::string RecWhereIsDiscBegin(int DiscNumber, QChar LightSource, const TSysInfo& s) {
  if (Off()) return {};
  json j = Record("WhereIsDiscBegin");
  j["Begin"] = true;
  j["Version"] = 1;
  j["DiscNumber"] = DiscNumber;
  j["LightSource"] = Char(LightSource);
  j["HoleChecks"] = s.HoleChecks;
  j["GreenScanPower"] = Single(s.GreenScanPower);
  j["IRScanPower"] = Single(s.IRScanPower);
  j["IRXOffset"] = s.IRXOffset;
  j["IRYOffset"] = s.IRYOffset;
  j["LocationScanL"] = s.LocationScanL;
  j["ScanSpeed"] = s.ScanSpeed;
  j["RGain"] = s.RGain;
  j["MarkerDiameter"] = s.MarkerDiameter;
  j["ScanResolution1"] = s.ScanResolution1;
  j["ScanResolution2"] = s.ScanResolution2;
  j["ReflCurveFitAlgorithm"] = s.ReflCurveFitAlgorithm;
  return Write(QStringLiteral("WhereIsDisc Begin SG"), j);
}

// Records the starting assumptions of the search: the travel limits, the assumed disc position and
// the angle and distortions in use at that time.
std::string RecWhereIsDiscInitialize(int MaxXMicrons, int MaxYMicrons, int DiscXPosition,
                                     int DiscYPosition, float Angle, float CurrentXDistortion,
                                     float CurrentYDistortion, float CurrentDiagonalDistortion) {
  if (Off()) return {};
  json j = Record("WhereIsDiscInitialize");
  j["MaxXMicrons"] = MaxXMicrons;
  j["MaxYMicrons"] = MaxYMicrons;
  j["DiscXPosition"] = DiscXPosition;
  j["DiscYPosition"] = DiscYPosition;
  j["Angle"] = Single(Angle);
  j["CurrentXDistortion"] = Single(CurrentXDistortion);
  j["CurrentYDistortion"] = Single(CurrentYDistortion);
  j["CurrentDiagonalDistortion"] = Single(CurrentDiagonalDistortion);
  return Write(QStringLiteral("WhereIsDisc Initialize SG"), j);
}

// Num is passed through unchanged, so it can tell abort points apart only if callers give each its
// own number.
std::string RecWhereIsDiscAbortOnBreak(int Num) {
  if (Off()) return {};
  json j = Record("WhereIsDiscAbortOnBreak");
  j["End"] = true;
  j["Result"] = false;
  j["Num"] = Num;
  return Write(QStringLiteral("WhereIsDisc Abort On Break SG"), j);
}

std::string RecWhereIsDiscHoleNotFound(int hole, bool HoleOK, bool Break) {
  if (Off()) return {};
  const std::string word = HoleWord(hole);
  // The hole's word becomes part of the event name: hole 2 gives WhereIsDiscHoleTwoNotFound. The
  // temporary string lives until Record has copied it.
  json j = Record(("WhereIsDiscHole" + word + "NotFound").c_str());
  j["End"] = true;
  j["Result"] = false;
  j["Hole1OK"] = HoleOK;
  j["Break"] = Break;
  return Write(QStringLiteral("WhereIsDisc Hole %1 Not Found SG").arg(QString::fromStdString(word)),
               j);
}

// Written for success only, hence the fixed Result of true; breaks and missing holes have their
// own closing records above.
std::string RecWhereIsDiscEnd(const TDiscFound& f) {
  if (Off()) return {};
  json j = Record("WhereIsDiscEnd");
  j["End"] = true;
  j["Result"] = true;
  j["DiscNumber"] = f.DiscNumber;
  j["XCentre"] = f.XCentre;
  j["YCentre"] = f.YCentre;
  j["Angle"] = Single(f.Angle);
  j["Hole1X"] = f.Hole1X;
  j["Hole1Y"] = f.Hole1Y;
  j["Hole2X"] = f.Hole2X;
  j["Hole2Y"] = f.Hole2Y;
  j["Hole3X"] = f.Hole3X;
  j["Hole3Y"] = f.Hole3Y;
  j["CurrentXDistortion"] = Single(f.CurrentXDistortion);
  j["CurrentYDistortion"] = Single(f.CurrentYDistortion);
  j["CurrentDiagonalDistortion"] = Single(f.CurrentDiagonalDistortion);
  return Write(QStringLiteral("WhereIsDisc End SG"), j);
}

std::string RecHoleBegin(int n) {
  if (Off()) return {};
  // Here the number goes into the name as a digit, as in Hole2Begin, unlike the spelled-out words
  // of the not-found records.
  json j = Record(("Hole" + std::to_string(n) + "Begin").c_str());
  j["Begin"] = true;
  return Write(QStringLiteral("Hole %1 Begin SG").arg(n), j);
}

std::string RecHoleEnd(int n) {
  if (Off()) return {};
  json j = Record(("Hole" + std::to_string(n) + "End").c_str());
  j["End"] = true;
  return Write(QStringLiteral("Hole %1 End SG").arg(n), j);
}

// Opens the check of one hole; either RecCheckHoleCentreEnd or the abort record below supplies the
// matching End.
std::string RecCheckHoleCentreBegin(int DiscNumber, int CentreX, int CentreY, int ScanWidth,
                                    int ExpectedWidth, int Resolution, QChar LightSource) {
  if (Off()) return {};
  json j = Record("CheckHoleCentreBegin");
  j["Begin"] = true;
  j["DiscNumber"] = DiscNumber;
  j["CentreX"] = CentreX;
  j["CentreY"] = CentreY;
  j["ScanWidth"] = ScanWidth;
  j["ExpectedWidth"] = ExpectedWidth;
  j["Resolution"] = Resolution;
  j["LightSource"] = Char(LightSource);
  return Write(QStringLiteral("CheckHoleCentre Begin SG"), j);
}

std::string RecCheckHoleCentreAbortOnBreak(int Num) {
  if (Off()) return {};
  json j = Record("CheckHoleCentreAbortOnBreak");
  j["End"] = true;
  j["Result"] = false;
  j["Num"] = Num;
  return Write(QStringLiteral("CheckHoleCentre Abort On Break SG"), j);
}

// Serves both outcomes. The found position is written even when Result is false, so a reader must
// test Result before using FoundX and FoundY.
std::string RecCheckHoleCentreEnd(bool Result, int CentreX, int CentreY, int FoundX, int FoundY) {
  if (Off()) return {};
  json j = Record("CheckHoleCentreEnd");
  j["End"] = true;
  j["Result"] = Result;
  j["CentreX"] = CentreX;
  j["CentreY"] = CentreY;
  j["FoundX"] = FoundX;
  j["FoundY"] = FoundY;
  return Write(QStringLiteral("CheckHoleCentre End SG"), j);
}

// Keeps the scan request as given: limits, resolution, line and direction. The reflection data
// record holds the actual start and stop, so the two can be compared.
std::string RecFindHoleCentreBegin(QChar LightSource, int StartPosn, int StopPosn, int Resolution,
                                   int ScanLine, int ExpectedWidth, QChar ScanDirection) {
  if (Off()) return {};
  json j = Record("FindHoleCentreBegin");
  j["Begin"] = true;
  j["LightSource"] = Char(LightSource);
  j["StartPosn"] = StartPosn;
  j["StopPosn"] = StopPosn;
  j["Resolution"] = Resolution;
  j["ScanLine"] = ScanLine;
  j["ExpectedWidth"] = ExpectedWidth;
  j["ScanDirection"] = Char(ScanDirection);
  return Write(QStringLiteral("FindHoleCentre Begin SG"), j);
}

// Has no arguments to report, because the event name alone gives the reason for the failure.
std::string RecFindHoleCentreAbortOnPrecondition() {
  if (Off()) return {};
  json j = Record("FindHoleCentreAbortOnPrecondition");
  j["End"] = true;
  j["Result"] = false;
  return Write(QStringLiteral("FindHoleCentre Abort On Precondition SG"), j);
}

std::string RecFindHoleCentreFailedScan(bool MoveXYToSuccesful, bool Break, int NTries, int Num) {
  if (Off()) return {};
  json j = Record("FindHoleCentreFailedScan");
  j["End"] = true;
  j["Result"] = false;
  j["MoveXYToSuccesful"] = MoveXYToSuccesful;
  j["Break"] = Break;
  j["NTries"] = NTries;
  // A constant, not an argument: if the caller's retry limit changes, this value must be changed
  // by hand.
  j["MaxReTries"] = 4;
  j["Num"] = Num;
  return Write(QStringLiteral("FindHoleCentre Failed Scan SG"), j);
}

std::string RecFindHoleCentreReflectionData(const QString& ID, int ActualStart, int ActualStop,
                                            int MaxReflValue, int MinReflValue, int ScanLine,
                                            int Resolution, QChar ScanDirection,
                                            const std::vector<int>& PosnData,
                                            const std::vector<int>& ReflData) {
  if (Off()) return {};
  json j = Record("FindHoleCentreReflectionData");
  // The fit and end records carry an id under RefID; passing them the same text as this ID ties
  // them to the scan.
  j["ID"] = ID.toStdString();
  j["ActualStart"] = ActualStart;
  j["ActualStop"] = ActualStop;
  j["MaxReflValue"] = MaxReflValue;
  j["MinReflValue"] = MinReflValue;
  j["ScanLine"] = ScanLine;
  j["Resolution"] = Resolution;
  j["ScanDirection"] = Char(ScanDirection);
  // An array member exists only once it has an element.
  if (!PosnData.empty()) j["PosnData"] = PosnData;
  // Either array may be missing for an empty scan, so readers must take an absent member as empty.
  // The two lengths are not compared here.
  if (!ReflData.empty()) j["ReflData"] = ReflData;
  return Write(QStringLiteral("FindHoleCentre Reflection Data SG"), j);
}

std::string RecFindHoleCentreEnd(const QString& RefID, bool Result, int Middle, int GoodnessOfFit,
                                 int originalMiddle, int leastSquaresMiddle) {
  if (Off()) return {};
  json j = Record("FindHoleCentreEnd");
  j["RefID"] = RefID.toStdString();
  j["End"] = true;
  j["Result"] = Result;
  // Middle and GoodnessOfFit appear only on success, while the results of the two methods are
  // written either way, so a rejected scan still shows what each of them found.
  if (Result) {
    j["Middle"] = Middle;
    j["GoodnessOfFit"] = GoodnessOfFit;
  }
  j["originalMiddle"] = originalMiddle;
  j["leastSquaresMiddle"] = leastSquaresMiddle;
  return Write(QStringLiteral("FindHoleCentre End SG"), j);
}

// Has no End member because it reports a step within a scan and does not close one. A fit or
// deviation that is not finite appears as null, so one bad number does not lose the record.
std::string RecLeastSquaresFitResult(const QString& RefID, bool Result, int MiddlePos,
                                     int HoleBeginIndex, int HoleEndIndex, double Fit,
                                     double SDBefore, double SDAfter, double SD1, double SD2,
                                     double SD3) {
  if (Off()) return {};
  json j = Record("LeastSquaresFitResult");
  j["RefID"] = RefID.toStdString();
  j["Result"] = Result;
  j["MiddlePos"] = MiddlePos;
  j["HoleBeginIndex"] = HoleBeginIndex;
  j["HoleEndIndex"] = HoleEndIndex;
  j["Fit"] = Double(Fit);
  j["SDBefore"] = Double(SDBefore);
  j["SDAfter"] = Double(SDAfter);
  j["SD1"] = Double(SD1);
  j["SD2"] = Double(SD2);
  j["SD3"] = Double(SD3);
  return Write(QStringLiteral("Least Squares Fit Result SG"), j);
}

// Coordinates are 64-bit, so large requested values are logged without being cut to int.
std::string RecMoveXYToBegin(int64_t X, int64_t Y) {
  if (Off()) return {};
  json j = Record("MoveXYToBegin");
  j["Begin"] = true;
  j["X"] = X;
  j["Y"] = Y;
  return Write(QStringLiteral("MoveXYTo Begin SG"), j);
}

std::string RecMoveXYToAbortOnPrecondition() {
  if (Off()) return {};
  json j = Record("MoveXYToAbortOnPrecondition");
  j["End"] = true;
  j["Result"] = false;
  return Write(QStringLiteral("MoveXYTo Abort On Precondition SG"), j);
}

std::string RecMoveXYToFailedMove(bool final, bool FatalError, bool Break, int NTries) {
  if (Off()) return {};
  // `final` selects the event name here and the tag below; both must change together, or the
  // record and its tag would name different moves.
  json j = Record(final ? "MoveXYToFailedFinalMove" : "MoveXYToFailedInitialMove");
  j["End"] = true;
  j["Result"] = false;
  j["FatalError"] = FatalError;
  j["Break"] = Break;
  j["NTries"] = NTries;
  // Fixed in the same way as the scan's limit, but at 10 for moves.
  j["MaxReTries"] = 10;
  return Write(final ? QStringLiteral("MoveXYTo Failed Final Move SG")
                     : QStringLiteral("MoveXYTo Failed Initial Move SG"),
               j);
}

// Closes a successful move; the precondition and failed-move records close the others with Result
// false.
std::string RecMoveXYToEnd() {
  if (Off()) return {};
  json j = Record("MoveXYToEnd");
  j["End"] = true;
  j["Result"] = true;
  return Write(QStringLiteral("MoveXYTo End SG"), j);
}

void DiscPositionConfirmedBegin() {}
void DiscPositionConfirmedEnd() {}
