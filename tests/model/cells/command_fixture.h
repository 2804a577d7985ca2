#pragma once
// A small command-definition file for translation tests. Each section's lines are its name and
// then one line "p<n> $<n>" per placeholder the section uses, so that a translated cell shows
// which value went into which placeholder: after translation the lines read "TL0", "p0 1",
// "p1 160", ... (see Echo()).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>
#include <utility>
#include <vector>

#include "model/cells/dia_class.h"
#include "support/test_support.h"

struct TFixtureSection {
  QString sName;
  std::vector<int> Placeholders;
};

inline std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// The sections of "TLQNLL.CMD" with the placeholders each one's cell fills.
inline std::vector<TFixtureSection> StandardSections() {
  std::vector<TFixtureSection> s = {
      {"NITROGENON", {1}}, {"NITROGENOFF", {}}, {"XRAYON", {}}, {"XRAYOFF", {}},
      {"ALPHAON", {}},     {"ALPHAOFF", {}},
  };
  for (int code = 0; code <= 7; ++code) s.push_back({"TL" + QString::number(code), Range(0, 11)});
  for (int code : {0, 1, 4, 5}) {
    s.push_back({"TLE" + QString::number(code), Range(0, 11)});
    s.push_back({"TLS" + QString::number(code), Range(0, 11)});
  }
  for (const char* n : {"TOL", "TOLE", "TOLS"}) s.push_back({n, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
  for (const char* n : {"RL0", "RL1"}) s.push_back({n, Range(0, 8)});
  for (const char* n : {"OSL0", "OSL1", "OSL2", "OSLE0", "OSLE2", "OSLS0", "OSLS2"})
    s.push_back({n, Range(0, 13)});
  s.push_back({"TRPOSL", Range(0, 11)});
  s.push_back({"RAMPOSL", Range(0, 8)});
  s.push_back({"POSL", Range(0, 16)});
  s.push_back({"POSL-CB", Range(0, 13)});
  s.push_back({"SGOSL", Range(0, 12)});
  s.push_back({"SGOSL2", Range(0, 12)});
  s.push_back({"SGLMOSL", Range(0, 10)});
  s.push_back({"XRF", Range(0, 6)});
  s.push_back({"IRRAD", {0, 1}});
  s.push_back({"IRRADA", {0, 1}});
  s.push_back({"IRRADX", {0, 1, 2, 3, 6}});
  s.push_back({"HOTBETA", {0, 1, 3, 4, 5}});
  s.push_back({"ILLUM", Range(0, 6)});
  s.push_back({"ILLUMB", Range(0, 6)});
  s.push_back({"PREHEAT", Range(0, 3)});
  s.push_back({"SETTEMP", {0, 1}});
  s.push_back({"PAUSE", {0, 1}});
  s.push_back({"PHOTO", {0}});
  s.push_back({"INITIALISATION", {}});
  s.push_back({"FINALISATION", {}});
  return s;
}

// The sections of "USERQNLL.CMD".
inline std::vector<TFixtureSection> StandardUserSections() {
  return {{"UserDef0", Range(0, 20)}, {"UserDef1", {0, 1}}};
}

inline QByteArray CommandFileText(const std::vector<TFixtureSection>& sections) {
  QByteArray text = "; command definitions for tests\r\n[INFO]\r\nVersion=4\r\nRevision=0\r\n"
                    "[Settings]\r\nLamp=0\r\n";
  for (const TFixtureSection& s : sections) {
    text += "[" + s.sName.toLatin1() + "]\r\n";
    int key = 1;
    text += QByteArray::number(key++) + "=" + s.sName.toLatin1() + "\r\n";
    for (int n : s.Placeholders)
      text += QByteArray::number(key++) + "=p" + QByteArray::number(n) + " $" +
              QByteArray::number(n) + "\r\n";
  }
  return text;
}

// The lines a section gives when each placeholder n is replaced by values[n] ("$n" when the value
// is missing from the list).
inline QStringList Echo(const QString& section, const std::vector<std::pair<int, QString>>& values) {
  QStringList lines{section};
  for (const auto& [n, v] : values) lines << "p" + QString::number(n) + " " + v;
  return lines;
}

// A temporary machine whose program folder holds the fixture "TLQNLL.CMD" and "USERQNLL.CMD";
// the translation state is reset while it lives and restored afterwards.
class TCommandFixture {
public:
  TCommandFixture() {
    TTempMachine::WriteFile(Machine.ProgramDir() + "/TLQNLL.CMD",
                            CommandFileText(StandardSections()));
    TTempMachine::WriteFile(Machine.ProgramDir() + "/USERQNLL.CMD",
                            CommandFileText(StandardUserSections()));
    TTranslationState::Current().Reset();
  }
  QString ProgramDir() const { return Machine.ProgramDir(); }

  TTempMachine Machine;
  TSavedTranslationState SavedState;
};
