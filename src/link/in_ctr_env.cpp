/*
 * Reads the global Config anew on each call, keeping no copy, and passes messages to the loggers;
 * LoggingEnabled gates Debug and Trace but not CmdLog.
 */
#include "link/in_ctr_env.h"

#include <spdlog/spdlog.h>

#include "link/config_record.h"
#include "link/log.h"

namespace in_ctr_env {

int ComPort() { return int(Config.nComPort); }
int SystemType() { return int(Config.nSystemType); }
bool DTCorrection() { return bool(Config.bDTCorrection); }

double DeadTime(int detNo) {
  if (detNo == 0 || detNo == 1) return double(float(Config.fDeadTime[1]));
  if (detNo == 2) return double(float(Config.fDeadTime[2]));
  // With 0, DeadTimeCorrect returns the count unchanged.
  return 0;
}

bool FltChanger() { return bool(Config.bFltChanger); }
// Any changer other than 1 gets the upper position.
int SafeFltPos(int changer) { return int(changer == 1 ? Config.nSafeFlt1Pos : Config.nSafeFlt2Pos); }

bool TraceEnabled() { return LoggingEnabled.load(); }

void Debug(const char* tag, const QString& message) {
  if (LoggingEnabled.load()) LogDebug(QString::fromLatin1(tag), message);
}

void Trace(const char* tag, const QString& message) {
  if (LoggingEnabled.load()) LogTrace(QString::fromLatin1(tag), message);
}

void CmdLog(const QString& line) {
  // The leading :: reaches the global logger getter instead of this function; a null logger drops
  // the line.
  if (auto logger = ::CmdLog()) logger->info(line.toStdString());
}

}  // namespace in_ctr_env
