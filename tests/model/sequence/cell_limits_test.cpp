// The light-source check of the cell limits against the translation: a code is refused exactly
// when the kind has no letter for it, and every code it lets through translates with the shipped
// command file into lines without a placeholder. The codes each kind has a letter for, for both
// heads, come from the kinds' descriptions of their lines, not from the code under test.
#include <gtest/gtest.h>

#include <set>

#include "model/cells/shipped_commands.h"
#include "model/sequence/cell_limits.h"

namespace {

struct TLightLetterCase {
  const char* name;
  std::function<std::unique_ptr<TpxCommand>()> make;
  std::set<int> classic;    // codes with a letter on the classic head
  std::set<int> automated;  // and on the automated head
};

template <class T>
std::unique_ptr<TpxCommand> MakeLetterKind() {
  return std::make_unique<T>();
}

TEST(CellLimits, ALightSourceIsRefusedExactlyWhenItsLineWouldKeepItsPlaceholder) {
  TShippedMachine m;
  ASSERT_TRUE(m.bOk);
  const std::set<int> leds = {0, 1, 2, 3, 4, 9, 10, 11};
  const std::set<int> osl = {0, 1, 2, 3, 4, 8, 9, 10, 11};
  const std::set<int> ramp = {0, 2, 4, 11};
  const std::set<int> posl = {0, 1, 2, 3, 4, 11};
  const std::set<int> lasers = {6, 7};
  const TLightLetterCase kinds[] = {
      {"TOL", MakeLetterKind<TpxTOL>, leds, leds},
      {"OSL", MakeLetterKind<TpxOSL>, osl, osl},
      {"LM-OSL", MakeLetterKind<TpxRampOSL>, ramp, ramp},
      {"TRPOSL", MakeLetterKind<TpxTRPOSL>, leds, leds},
      {"POSL", MakeLetterKind<TpxPOSL>, posl, posl},
      {"head POSL", MakeLetterKind<TpxCPOSL>, leds, leds},
      {"SG OSL", MakeLetterKind<TpxSGOSL>, lasers, lasers},
      {"SG LM-OSL", MakeLetterKind<TpxSGLMOSL>, lasers, lasers},
  };
  for (const TLightLetterCase& k : kinds)
    for (int head : {0, 1}) {
      TShippedMachine::CurrentSetup().nHeadType = head;
      const std::set<int>& letters = head == 0 ? k.classic : k.automated;
      for (int code = 0; code <= 12; ++code) {
        SCOPED_TRACE(std::string(k.name) + ", head " + std::to_string(head) + ", code " + std::to_string(code));
        std::unique_ptr<TpxCommand> c = k.make();
        c->LightSource = uint8_t(code);
        const std::optional<TCellValueProblem> p = CellValueOutsideLimits(*c, TReaderLimits());
        const bool refused = p && p->sField.startsWith("light source");
        EXPECT_EQ(refused, letters.count(code) == 0) << (p ? p->Text().toStdString() : "passes");
        if (refused) continue;
        TTranslationState::Current().Reset();
        c->ToLowLevel(1);
        for (const QString& l : c->QNLL) EXPECT_FALSE(HasPlaceholder(l)) << l.toStdString();
      }
    }
  // The illumination's letters: 1 to 5 on either head.
  for (int code = 0; code <= 12; ++code) {
    SCOPED_TRACE("Illum, code " + std::to_string(code));
    TpxIllum c;
    c.LightSource = uint8_t(code);
    c.Bl_Time = 10;
    const std::optional<TCellValueProblem> p = CellValueOutsideLimits(c, TReaderLimits());
    EXPECT_EQ(p && p->sField.startsWith("light source"), code < 1 || code > 5);
  }
  TShippedMachine::CurrentSetup().nHeadType = 0;
}

}  // namespace
