// Every cell kind created by its code with its name and defaults (the fixed operations before
// and after a sequence are none), and each kind's default cell translated into its sections.
#include <gtest/gtest.h>

#include "model/cells/basic.h"
#include "model/cells/co_factory.h"
#include "model/cells/command_fixture.h"
#include "model/cells/initialise.h"
#include "model/cells/irrad.h"
#include "model/cells/posl.h"

// Every kind of the further cell kinds comes from the factory by its code, with its creation
// defaults, and copies itself through its virtual constructor.
TEST(FurtherKinds, CreatedByKindCode) {
  const std::pair<int, const char*> kinds[] = {
      {10, "Irrad"},  {11, "Illum"},     {12, "Pre-Heat"}, {13, "Set Temp"},  {14, "Pause"},
      {17, "Commands:"}, {19, "SG OSL"}, {20, "User Def."}, {21, "SG LM-OSL"}, {23, "POSL"},
      {29, "XRF"},    {30, "Photo"},     {31, "POSL"}};
  for (const auto& [id, name] : kinds) {
    ASSERT_TRUE(IsCellKind(id)) << id;
    std::unique_ptr<TpxCO> c = CreateCO(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(c->ID, id);
    EXPECT_EQ(c->Name, name) << id;
    EXPECT_EQ(c->offSet, id == 10 ? 3 : 1) << id;
    EXPECT_EQ(c->Nitrogen.snFlow, 0);
    EXPECT_EQ(c->Nitrogen.nSeconds, 10);
    EXPECT_FALSE(c->Nitrogen.bStop);
    std::unique_ptr<TpxCO> copy = c->Clone();
    EXPECT_EQ(typeid(*copy), typeid(*c)) << id;
    EXPECT_EQ(copy->RunningTime(), c->RunningTime()) << id;
  }
  // The head POSL and the POSL share their name, not their class.
  EXPECT_NE(dynamic_cast<TpxCPOSL*>(CreateCO(31).get()), nullptr);
  EXPECT_NE(dynamic_cast<TpxPOSL*>(CreateCO(23).get()), nullptr);
  // The fixed operations before and after a sequence are never cells.
  EXPECT_FALSE(IsCellKind(24));
  EXPECT_FALSE(IsCellKind(25));
  EXPECT_EQ(CreateCO(24), nullptr);
  EXPECT_EQ(CreateCO(25), nullptr);
}

// The lines of each kind as created, one sample position, from a fresh translation state: the
// cells without nitrogen handling give only their own section.
TEST(FurtherKinds, DefaultCellsTranslateIntoTheirSections) {
  TCommandFixture fx;
  const std::pair<int, const char*> kinds[] = {
      {10, "IRRAD"}, {11, "ILLUM"}, {12, "PREHEAT"}, {13, "SETTEMP"}, {14, "PAUSE"},
      {19, "SGOSL"}, {20, "UserDef0"}, {21, "SGLMOSL"}, {23, "POSL"}, {30, "PHOTO"},
      {31, "POSL-CB"}};
  for (const auto& [id, section] : kinds) {
    TTranslationState::Current().Reset();
    std::unique_ptr<TpxCO> c = CreateCO(id);
    c->ToLowLevel(1);
    ASSERT_FALSE(c->QNLL.isEmpty()) << id;
    EXPECT_EQ(c->QNLL.first(), section) << id;
    // Every placeholder filled, except the letter of an illumination with light source 0, which
    // has none.
    for (const QString& line : c->QNLL) {
      if (id == 11 && line == "p1 $1") continue;
      EXPECT_FALSE(line.contains('$')) << id << " " << line.toStdString();
    }
  }
  TTranslationState::Current().Reset();
  TpxInitialise i;
  i.ToLowLevel(0);
  EXPECT_EQ(i.QNLL, QStringList({"INITIALISATION"}));
  TpxBasic b;
  b.ToLowLevel(1);
  EXPECT_TRUE(b.QNLL.isEmpty());
}
