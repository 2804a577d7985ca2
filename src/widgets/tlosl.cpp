/*
 * Fills combo boxes from constant name tables and, for the light-source ones, translates between
 * list index and code. The templates take the table length from the array type, so the combos
 * differ only in the tables, editability and initial index they pass. A name and its code are
 * linked by position alone, so both tables must keep the same order.
 */
#include "widgets/tlosl.h"

#include "model/catalogue/datadefs.h"
#include "model/errors.h"

namespace {

template <size_t N>
void Fill(QComboBox& box, bool editable, const std::array<const char*, N>& names, int selected) {
  box.setEditable(editable);
  box.addItems(TableTexts(names));
  box.setCurrentIndex(selected);
}

template <size_t N>
int CodeOf(const std::array<int, N>& codes, int index) {
  // Also catches -1, a combo's current index when nothing is selected.
  if (index < 0 || index >= int(N))
    throw ERangeError(QString("Range check error: light-source list index %1").arg(index).toStdString());
  return codes[size_t(index)];
}

template <size_t N>
int IndexOf(const std::array<int, N>& codes, int code) {
  // Searched from the end, so the later of two equal codes wins: {4, 7, 4} gives 2 for code 4.
  for (int i = int(N) - 1; i >= 0; --i)
    if (codes[size_t(i)] == code) return i;
  return -1;
}

}  // namespace

void TTL_LightSource::Init() { Fill(*this, true, TLLightSourceNames, 1); }
int TTL_LightSource::IdxToLS(int index) const { return CodeOf(TLLightSourceCodes, index); }
int TTL_LightSource::LSToIdx(int code) const { return IndexOf(TLLightSourceCodes, code); }

void POSL_LightSource::Init() { Fill(*this, true, POSLLightSourceNames, 0); }
int POSL_LightSource::IdxToLS(int index) const { return CodeOf(POSLLightSourceCodes, index); }
int POSL_LightSource::LSToIdx(int code) const { return IndexOf(POSLLightSourceCodes, code); }

void TTL_BLUnit::Init() { Fill(*this, false, BlUnitNames, 0); }
void TTL_IRRType::Init() { Fill(*this, false, IrrTypeNames, 0); }
void TTL_DType::Init() { Fill(*this, false, DTypeNames, 0); }
