// The vocabulary combo boxes: the light-source lists and the tables by code.
#include <gtest/gtest.h>

#include "widgets/tlosl.h"
#include "model/errors.h"

TEST(TlOslCombos, LightSourceLists) {
  TTL_LightSource ls;
  ls.Init();
  EXPECT_TRUE(ls.isEditable());
  EXPECT_EQ(ls.count(), 9);
  EXPECT_EQ(ls.currentIndex(), 1);
  EXPECT_EQ(ls.currentText(), "Blue LEDs");
  EXPECT_EQ(ls.itemText(7), "Halogen lamp");
  // A code without an entry gives -1, whereas an index outside 0 to 8 throws.
  EXPECT_EQ(ls.LSToIdx(5), -1);  // bleaching light is not in the list
  EXPECT_EQ(ls.LSToIdx(4), 1);
  EXPECT_EQ(ls.IdxToLS(7), 1);
  EXPECT_EQ(ls.IdxToLS(8), 3);
  EXPECT_THROW(ls.IdxToLS(9), ERangeError);
  EXPECT_THROW(ls.IdxToLS(-1), ERangeError);
  // The round trip holds only if no two entries share a code: index 1 gives 4, and 4 gives 1
  // again.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ls.LSToIdx(ls.IdxToLS(i)), i);

  POSL_LightSource posl;
  posl.addItem("kept");  // Init appends, it does not clear
  posl.Init();
  EXPECT_TRUE(posl.isEditable());
  EXPECT_EQ(posl.count(), 7);
  // The first item added to an empty combo box becomes current, and Init leaves that choice alone.
  EXPECT_EQ(posl.currentIndex(), 0);
  EXPECT_EQ(posl.itemText(0), "kept");
  EXPECT_EQ(posl.itemText(6), "Ext. 2");
  EXPECT_EQ(posl.IdxToLS(3), 11);
  EXPECT_EQ(posl.LSToIdx(8), -1);
  EXPECT_EQ(posl.LSToIdx(10), 5);
  // The code mapping covers Init's six entries only, so 6 is out of range although "kept" makes
  // the box hold seven items.
  EXPECT_THROW(posl.IdxToLS(6), ERangeError);
}

TEST(TlOslCombos, TablesByCode) {
  TTL_BLUnit bl;
  bl.Init();
  TTL_IRRType irr;
  irr.Init();
  TTL_DType dt;
  dt.Init();
  // The casts give the braced list one element type; three different pointer types would not
  // compile here.
  for (QComboBox* box : {static_cast<QComboBox*>(&bl), static_cast<QComboBox*>(&irr), static_cast<QComboBox*>(&dt)}) {
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(box->currentIndex(), 0);
  }
  EXPECT_EQ(bl.count(), 5);
  EXPECT_EQ(bl.itemText(3), "mJ");
  EXPECT_EQ(irr.count(), 5);
  EXPECT_EQ(irr.itemText(3), "X-ray");
  EXPECT_EQ(dt.count(), 8);
  EXPECT_EQ(dt.itemText(5), "Nat.+Dose(Bleach)");
}
