#pragma once
// Event records of the single-grain tools: disc location, hole search and stage moves report
// their progress as one compact JSON object per event ("Event" first, then the members in a
// fixed order), written at Info level under a tag that ends in " SG". They make a failed
// location traceable afterwards: which hole, which scan, which retry, the raw reflection data.
//
// Every writer does nothing while the logging switch is off and returns the compact text it
// wrote (empty when nothing was written). Texts are escaped by the JSON writer; a number that is
// not finite is written as null. Single-precision values are written as their shortest decimal
// form (5.1, not 5.099999904632568).
#include <QChar>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TSysInfo;

// The plain-text message routine: the text always goes to the shared link's run log (when there
// is a link), then the "Message" record.
std::string LogSGMessage(const QString& text);

// The identifier of a reflection scan: the current date and time (with seconds) in the user's
// locale. Produced even while logging is off; the later records of the scan carry it.
QString SGScanId();

std::string RecWhereIsDiscBegin(int DiscNumber, QChar LightSource, const TSysInfo& s);
std::string RecWhereIsDiscInitialize(int MaxXMicrons, int MaxYMicrons, int DiscXPosition,
                                     int DiscYPosition, float Angle, float CurrentXDistortion,
                                     float CurrentYDistortion, float CurrentDiagonalDistortion);
std::string RecWhereIsDiscAbortOnBreak(int Num);
// Hole 1, 2 or 3 not found. The hole-3 record has the hole-2 record's members under the name
// "WhereIsDiscHoleThreeNotFound".
std::string RecWhereIsDiscHoleNotFound(int hole, bool HoleOK, bool Break);
struct TDiscFound {
  int DiscNumber = 0;
  int XCentre = 0, YCentre = 0;
  float Angle = 0;
  int Hole1X = 0, Hole1Y = 0, Hole2X = 0, Hole2Y = 0, Hole3X = 0, Hole3Y = 0;
  float CurrentXDistortion = 1, CurrentYDistortion = 1, CurrentDiagonalDistortion = 0;
};
std::string RecWhereIsDiscEnd(const TDiscFound& f);
std::string RecHoleBegin(int n);
std::string RecHoleEnd(int n);

std::string RecCheckHoleCentreBegin(int DiscNumber, int CentreX, int CentreY, int ScanWidth,
                                    int ExpectedWidth, int Resolution, QChar LightSource);
std::string RecCheckHoleCentreAbortOnBreak(int Num);
std::string RecCheckHoleCentreEnd(bool Result, int CentreX, int CentreY, int FoundX, int FoundY);

std::string RecFindHoleCentreBegin(QChar LightSource, int StartPosn, int StopPosn, int Resolution,
                                   int ScanLine, int ExpectedWidth, QChar ScanDirection);
std::string RecFindHoleCentreAbortOnPrecondition();
// Num 1: the move to the scan start failed; 2: the scan failed.
std::string RecFindHoleCentreFailedScan(bool MoveXYToSuccesful, bool Break, int NTries, int Num);
std::string RecFindHoleCentreReflectionData(const QString& ID, int ActualStart, int ActualStop,
                                            int MaxReflValue, int MinReflValue, int ScanLine,
                                            int Resolution, QChar ScanDirection,
                                            const std::vector<int>& PosnData,
                                            const std::vector<int>& ReflData);
std::string RecFindHoleCentreEnd(const QString& RefID, bool Result, int Middle, int GoodnessOfFit,
                                 int originalMiddle, int leastSquaresMiddle);
std::string RecLeastSquaresFitResult(const QString& RefID, bool Result, int MiddlePos,
                                     int HoleBeginIndex, int HoleEndIndex, double Fit,
                                     double SDBefore, double SDAfter, double SD1, double SD2,
                                     double SD3);

std::string RecMoveXYToBegin(int64_t X, int64_t Y);
std::string RecMoveXYToAbortOnPrecondition();
// The approach (final = false) or the final phase failed.
std::string RecMoveXYToFailedMove(bool final, bool FatalError, bool Break, int NTries);
std::string RecMoveXYToEnd();

// The begin and end hooks around a disc confirmation: they write nothing.
void DiscPositionConfirmedBegin();
void DiscPositionConfirmedEnd();
