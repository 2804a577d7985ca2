#pragma once
// The configuration record as the tests of the link and the console start from it (for tests
// that link the link layer or one above it).
#include "link/config_record.h"

// COM3, a 57,600-baud controller, classic head, safe filter positions 2 and 3.
inline void ResetTestConfig() {
  Config = TConfigRecord();
  Config.nComPort = 3;
  Config.nMaxTemp = 700;
  Config.nBaudRate = 57600;
  Config.nSystemType = 0;
  Config.nHeadType = 0;
  Config.nSafeFlt1Pos = 2;
  Config.nSafeFlt2Pos = 3;
}
