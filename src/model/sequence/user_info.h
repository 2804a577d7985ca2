#pragma once
// `TUserInfo`: the current user's defaults for new sequences (the sequence-options window stores
// them per user in "USERS.INI"). One global record, `UserInfo`.
#include <QString>

struct TUserInfo {
  QString UserName;             // the login name of the process's user at start
  QString SeqPath;              // the user's sequence folder (the documents folder at start)
  QString DataPath;             // the user's data folder (the documents folder at start)
  int DefXrayWarmup = 20;       // X-ray stabilisation time, s
  int DefLampWarmup = 120;      // lamp warm-up time, s
  int DefNitrogenPurge = 30;    // nitrogen purge time, s
  int DefRaiseLiftTemp = 60;    // lift-up temperature, degrees C
  bool DefRun1 = false;
  bool DefVacuum = false;
  bool DefShowNitrogenUse = true;
  bool DefAutomaticDose = false;
  bool DefLogFile = false;
  bool DefExtendedLog = false;
  int DefBGCountTime = 1;       // dark-count time, s
  int DefDet = 1;               // detector ID
  int DefFlt1 = 0;              // lower filter ID
  int DefFlt2 = 0;              // upper filter ID

  TUserInfo();
};

extern TUserInfo UserInfo;
