#include "link/in_ctr_env.h"

#include <spdlog/spdlog.h>

namespace in_ctr_env {

int ComPort() { return 2; }
int SystemType() { return 0; }
bool DTCorrection() { return false; }
double DeadTime(int) { return 0; }
bool FltChanger() { return false; }
int SafeFltPos(int) { return 0; }

bool TraceEnabled() { return false; }
void Debug(const char*, const QString&) {}
void Trace(const char*, const QString&) {}

void CmdLog(const QString& line) {
  auto logger = spdlog::get("cmdlog");
  if (logger) logger->info(line.toStdString());
}

}  // namespace in_ctr_env
