#pragma once
// The command-definition files that the build puts next to the programs ("TLQNLL.CMD",
// "USERQNLL.CMD" from data/), a temporary machine whose program folder holds them, and a table of
// cells that cover every section the translations look up: the cell kinds and their variants,
// and short series for the nitrogen, X-ray and alpha sections.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "model/cells/basic.h"
#include "model/cells/co_factory.h"
#include "model/cells/dia_class.h"
#include "model/cells/illum.h"
#include "model/cells/initialise.h"
#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/preheat.h"
#include "model/cells/sgosl.h"
#include "model/cells/tl.h"
#include "model/cells/userdef.h"
#include "model/cells/xrf.h"
#include "support/test_support.h"

// The shipped file next to the test program (the build copies data/<name> there).
inline QString ShippedFile(const QString& name) {
  return QCoreApplication::applicationDirPath() + "/" + name;
}

// A machine whose program folder holds the shipped command files; the translation state and the
// reader set-up are reset while it lives and restored afterwards.
class TShippedMachine {
public:
  TShippedMachine() {
    for (const char* name : {sCommandFileName, sUserCommandFileName}) {
      QFile f(ShippedFile(QString::fromLatin1(name)));
      bOk = bOk && f.open(QIODevice::ReadOnly);
      TTempMachine::WriteFile(Machine.ProgramDir() + "/" + name, f.readAll());
    }
    TTranslationState::Current().Reset();
    SetReaderSetupSource(&Setup);
  }
  ~TShippedMachine() { SetReaderSetupSource(nullptr); }

  static TReaderSetup& CurrentSetup() {
    static TReaderSetup s;
    return s;
  }
  static TReaderSetup Setup() { return CurrentSetup(); }

  bool bOk = true;  // both files were found next to the test program
  TTempMachine Machine;
  TSavedTranslationState SavedState;
};

// Placeholders "$0" .. "$99" left in a line.
inline bool HasPlaceholder(const QString& line) {
  static const QRegularExpression re(QStringLiteral("\\$[0-9]"));
  return line.contains(re);
}

// One case: cells translated one after the other (the state carries across them) on a reader
// with the given set-up.
struct TCellCase {
  QString sName;
  std::function<std::vector<std::unique_ptr<TpxCO>>()> Make;
  TReaderSetup Setup{};
};

template <class T>
std::unique_ptr<TpxCO> Cell(const std::function<void(T&)>& set = {}) {
  auto c = std::make_unique<T>();
  if (set) set(*c);
  return c;
}

template <class T>
TCellCase One(const QString& name, std::function<void(T&)> set = {}, TReaderSetup setup = {}) {
  return {name,
          [set] {
            std::vector<std::unique_ptr<TpxCO>> v;
            v.push_back(Cell<T>(set));
            return v;
          },
          setup};
}

// Every variant that the translations choose among, each with values a reader can carry out.
inline std::vector<TCellCase> VariantCases() {
  std::vector<TCellCase> cases;
  // TL: every section code with the photomultiplier, the EMCCD camera and the spectrometer.
  for (uint8_t unit : {uint8_t(1), uint8_t(150), uint8_t(220)}) {
    for (int code = 0; code < 8; ++code) {
      if (unit != 1 && (code & 2)) continue;
      cases.push_back(One<TpxTL>(QStringLiteral("TL code %1 unit %2").arg(code).arg(unit),
                                 [unit, code](TpxTL& c) {
                                   c.DUnit = unit;
                                   c.PhTemp = 160;
                                   c.PhTime = 10;
                                   c.bDuringPreheat = code & 1;
                                   c.bBackground = code & 2;
                                   c.bDuringPause = code & 4;
                                 }));
    }
  }
  // A TL whose final ramp has no channels (final temperature = preheat temperature).
  cases.push_back(One<TpxTL>("TL without ramp channels", [](TpxTL& c) {
    c.PhTemp = 160;
    c.High = 160;
    c.PhTime = 10;
    c.bDuringPreheat = true;
    c.bDuringPause = true;
  }));
  for (uint8_t unit : {uint8_t(1), uint8_t(150), uint8_t(220)})
    cases.push_back(One<TpxTOL>(QStringLiteral("TOL unit %1").arg(unit),
                                [unit](TpxTOL& c) { c.DUnit = unit; }));
  cases.push_back(One<TpxRL>("RL with the RL heater", {}, TReaderSetup{0, true}));
  cases.push_back(One<TpxRL>("RL without the RL heater"));
  for (uint8_t unit : {uint8_t(1), uint8_t(150), uint8_t(220)}) {
    cases.push_back(One<TpxOSL>(QStringLiteral("OSL unit %1").arg(unit), [unit](TpxOSL& c) {
      c.DUnit = unit;
      c.Delay = 0;
      c.ChnOff = 0;
    }));
    cases.push_back(One<TpxOSL>(QStringLiteral("OSL with dark channels unit %1").arg(unit),
                                [unit](TpxOSL& c) { c.DUnit = unit; }));
  }
  cases.push_back(One<TpxOSL>("OSL after flash heating", [](TpxOSL& c) {
    c.Delay = 0;
    c.ChnOff = 0;
    c.bFlashHeat = true;
    c.Temperature = 200;
  }));
  for (uint8_t ls : {uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4), uint8_t(8), uint8_t(9),
                     uint8_t(10), uint8_t(11)})
    cases.push_back(One<TpxOSL>(QStringLiteral("OSL light source %1").arg(ls),
                                [ls](TpxOSL& c) { c.LightSource = ls; }));
  for (uint8_t ls : {uint8_t(2), uint8_t(4), uint8_t(11)})
    cases.push_back(One<TpxRampOSL>(QStringLiteral("LM-OSL light source %1").arg(ls),
                                    [ls](TpxRampOSL& c) { c.LightSource = ls; }));
  cases.push_back(One<TpxTRPOSL>("TRPOSL blue", [](TpxTRPOSL& c) { c.LightSource = 4; }));
  cases.push_back(One<TpxPOSL>("POSL blue", [](TpxPOSL& c) { c.LightSource = 4; }));
  cases.push_back(One<TpxCPOSL>("head POSL", [](TpxCPOSL& c) { c.LightSource = 11; },
                                TReaderSetup{1, false}));
  cases.push_back(One<TpxSGOSL>("SG OSL", [](TpxSGOSL& c) { c.LastGrain = 3; }));
  cases.push_back(One<TpxSGOSL>("SG OSL locating the disc, IR laser", [](TpxSGOSL& c) {
    c.LastGrain = 2;
    c.bFDbefore = true;
    c.LightSource = 7;
  }));
  cases.push_back(One<TpxSGLMOSL>("SG LM-OSL", [](TpxSGLMOSL& c) { c.LastGrain = 3; }));
  cases.push_back(One<TpxUserDef>("user-defined 1", [](TpxUserDef& c) {
    c.CommandNumber = 1;
    c.High = 40;
    c.NPoints2 = 100;
    c.High2 = 20;
    c.Rate2 = 2;
    c.An_Temp2 = 125;
    c.An_Time2 = 10;
    c.Lightsource2 = 2;
  }));
  cases.push_back(One<TpxXRF>("XRF"));
  for (uint8_t type = 0; type < 4; ++type)
    cases.push_back(One<TpxIrrad>(QStringLiteral("irradiation source %1").arg(type),
                                  [type](TpxIrrad& c) {
                                    c.SetIrrType(type);
                                    c.Irr_Time = 100;
                                  }));
  for (uint8_t ls = 1; ls <= 5; ++ls)
    cases.push_back(One<TpxIllum>(QStringLiteral("illumination light source %1").arg(ls),
                                  [ls](TpxIllum& c) {
                                    c.LightSource = ls;
                                    c.Bl_Time = 60;
                                    c.LightPower = 80;
                                    c.An_Temp = 50;
                                    c.An_Time = 5;
                                  }));
  cases.push_back(One<TpxPreHeat>("preheat"));
  cases.push_back(One<TpxSetTemp>("set temperature", [](TpxSetTemp& c) { c.An_Temp = 125; }));
  cases.push_back(One<TpxPause>("pause", [](TpxPause& c) { c.An_Time = 3600; }));
  cases.push_back(One<TpxPause>("pause of 0 s"));
  cases.push_back(One<TpxPhoto>("photo"));
  cases.push_back(One<TpxBasic>("raw lines", [](TpxBasic& c) {
    c.lstBasics = QStringList{"LU", "#RS", "LD", "#RS"};
  }));
  cases.push_back(One<TpxInitialise>("initialisation"));
  cases.push_back(One<TpxFinalise>("finalisation"));

  // Series: nitrogen on with its seconds, then off after a stop; X-ray tube on, kept on, off before
  // the next other cell; alpha source on for an alpha irradiation and off before the next cell.
  cases.push_back({"nitrogen on and off", [] {
                     std::vector<std::unique_ptr<TpxCO>> v;
                     v.push_back(Cell<TpxPreHeat>([](TpxPreHeat& c) {
                       c.Nitrogen.snFlow = 2;
                       c.Nitrogen.nSeconds = 30;
                       c.Nitrogen.bStop = true;
                     }));
                     v.push_back(Cell<TpxTL>());
                     return v;
                   }});
  cases.push_back({"X-ray tube on, kept on, off", [] {
                     std::vector<std::unique_ptr<TpxCO>> v;
                     v.push_back(Cell<TpxIrrad>([](TpxIrrad& c) {
                       c.SetIrrType(2);
                       c.Irr_Time = 20;
                       c.Rate = 30;
                       c.bXRayStart = true;
                     }));
                     v.push_back(Cell<TpxIrrad>([](TpxIrrad& c) {
                       c.SetIrrType(2);
                       c.Irr_Time = 20;
                       c.bXRayStop = true;
                     }));
                     v.push_back(Cell<TpxTL>());
                     return v;
                   }});
  cases.push_back({"alpha source on and off", [] {
                     std::vector<std::unique_ptr<TpxCO>> v;
                     v.push_back(Cell<TpxIrrad>([](TpxIrrad& c) {
                       c.SetIrrType(1);
                       c.Irr_Time = 50;
                     }));
                     v.push_back(Cell<TpxXRF>());
                     v.push_back(Cell<TpxOSL>());
                     return v;
                   }});
  return cases;
}

// The lines of a case's cells, translated in order for one sample position.
inline QStringList TranslateCase(const TCellCase& c, int SampleNumber) {
  TShippedMachine::CurrentSetup() = c.Setup;
  TTranslationState::Current().Reset();
  QStringList lines;
  for (auto& cell : c.Make()) {
    cell->ToLowLevel(SampleNumber);
    lines += cell->QNLL;
  }
  TShippedMachine::CurrentSetup() = TReaderSetup{};
  return lines;
}
