#pragma once
// What the controller link reads from the configuration record and the logging helpers, in one
// place (internal to the link's sources).
#include <QString>

namespace in_ctr_env {

int ComPort();           // 1..8
int SystemType();        // 0 = 57,600 baud controller, otherwise 9,600 only
bool DTCorrection();     // counts are corrected for dead time
double DeadTime(int detNo);  // seconds: unit 1 for DetNo 0 or 1, unit 2 for DetNo 2, else 0
bool FltChanger();
int SafeFltPos(int changer);  // 1 = lower, 2 = upper

bool TraceEnabled();
void Debug(const char* tag, const QString& message);
void Trace(const char* tag, const QString& message);
// The communication logger "cmdlog" at information level.
void CmdLog(const QString& line);

}  // namespace in_ctr_env
