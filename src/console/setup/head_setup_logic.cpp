/*
 * Fills, edits and stores the choices of three set-up windows: the filters and detectors in the
 * head, the user's own filter list, and the permitted combinations of light source, filters and
 * detector. They meet in `Filters`, `Detectors` and `Config`, where entries and positions count
 * from 1, while list indexes count from 0 with -1 for no choice. Each Show builds a working copy,
 * row edits change only that copy, and OK checks it before writing it back. The head window's Show
 * has to load the catalogue first, since the user filter window refuses to store a list without
 * it.
 */
#include "console/setup/head_setup_logic.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "attachments/emccd/emccd_info.h"
#include "link/config_record.h"
#include "model/catalogue/datadefs.h"
#include "model/errors.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"

// Raised by the two OK methods that write `Config` and not cleared here. The user filter window
// leaves it alone, because its list goes to its own file.
bool ConfigChanged = false;

namespace {

// Set once the catalogue was read for the head set-up window; until then no user filter list is
// stored.
bool gCatalogueLoaded = false;

QString CatalogueFile() { return MakerFile(QStringLiteral("R_FLTDET.INI")); }
QString UserFilterFile() { return MakerFile(QStringLiteral("U_FLT.INI")); }

// The name of a light-source code in the head list; empty for a code the list does not hold.
QString HeadLightSourceText(int code) {
  // Starts at 1 to pass over the list's "None" entry, so the code of "None" gives an empty text
  // unless a later entry shares it.
  for (size_t i = 1; i < HeadLightSourceCodes.size(); ++i)
    if (HeadLightSourceCodes[i] == code) return QString::fromLatin1(HeadLightSourceNames[i]);
  return QString();
}

void RangeErrorMessage(const QString& what) {
  ShowError(QStringLiteral("Range check error: %1").arg(what));
}

// Turns a filter ID into a 0-based list index, -1 when the catalogue lacks it. The catalogue
// counts from 1, so a match at entry 4 gives index 3. The bound by kMaxFilters keeps the loop
// inside the array even if the two counts add up to more.
int FilterIndexOf(int id) {
  int found = -1;  // the last matching entry
  for (int i = 1; i <= Filters.NofRFlt + Filters.NofUFlt && i <= kMaxFilters; ++i)
    if (Filters.F_ID[size_t(i)] == id) found = i - 1;
  return found;
}

// Asks and copies `chosen` over `target`; false when the user said No or the copy failed (the
// reason shown).
bool ConfirmAndCopy(const QString& question, const QString& chosen, const QString& target,
                    const QStringList& protectedFiles) {
  // Any answer other than Yes, including a closed dialog, leaves the target untouched.
  if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mbYes) return false;
  QString error;
  if (!CopyFileSafely(chosen, target, protectedFiles, &error)) {
    ShowError(QStringLiteral("\"%1\" could not be copied to \"%2\": %3").arg(chosen, target, error));
    return false;
  }
  return true;
}

}  // namespace

// ---- Head set-up ----------------------------------------------------------------------------

void TFlexHeadSetupLogic::Show() {
  // Stays false if either read below throws, and gCatalogueLoaded takes the same value, which
  // later keeps the user filter window from storing its list.
  bLoaded = false;
  try {
    ReadFilterDetectorFile();
    // Reached only when the catalogue read succeeded; an exception there skips the user list as
    // well.
    Filters.NofUFlt = 0;
    ReadUserFilters();
    bLoaded = true;
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  gCatalogueLoaded = bLoaded;
  // Runs after a failed load too, so the lists always show what the catalogue in memory holds at
  // that moment.
  Refill();
}

// Rebuilds the lists and takes every chosen index from `Config` again, so choices made in the
// window but not yet accepted are replaced by the stored ones.
void TFlexHeadSetupLogic::Refill() {
  View.FilterItems.clear();
  for (int i = 1; i <= Filters.NofRFlt + Filters.NofUFlt && i <= kMaxFilters; ++i) {
    const int id = Filters.F_ID[size_t(i)];
    // User filters follow the maker's in the same arrays, their IDs raised by kUserFilterIdOffset
    // to keep the two ranges apart. The offset is taken off for display, so the user sees the
    // number typed in the user filter window.
    View.FilterItems << (i <= Filters.NofRFlt
                             ? QStringLiteral("%1 (R%2)").arg(Filters.F_Name[size_t(i)]).arg(id)
                             : QStringLiteral("%1 (U%2)").arg(Filters.F_Name[size_t(i)]).arg(id - kUserFilterIdOffset));
  }
  for (int pos = 1; pos <= 4; ++pos) {
    // A stored ID that the catalogue no longer lists gives -1, and OK then refuses until a filter
    // is chosen at that position.
    View.FltIndex[size_t(pos - 1)][0] = FilterIndexOf(int(Config.unFlt1ID[pos]));
    View.FltIndex[size_t(pos - 1)][1] = FilterIndexOf(int(Config.unFlt2ID[pos]));
  }
  View.DetItems.clear();
  View.DetFItems.clear();
  for (int i = 1; i <= Detectors.NofDet && i <= kMaxDetectors; ++i)
    View.DetItems << QStringLiteral("%1 (%2)").arg(Detectors.D_Name[size_t(i)]).arg(Detectors.D_ID[size_t(i)]);
  for (int i = 1; i <= Detectors.NofDetF && i <= kMaxDetectorsF; ++i)
    View.DetFItems << QStringLiteral("%1 (%2)").arg(Detectors.DF_Name[size_t(i)]).arg(Detectors.DF_ID[size_t(i)]);
  View.bDet23Visible = Config.bDetChanger;
  // Like FilterIndexOf, lets the last of several equal IDs win; the detector at entry 1 becomes
  // index 0.
  auto last = [](const auto& ids, int count, int id) {
    int found = -1;
    for (int i = 1; i <= count; ++i)
      if (ids[size_t(i)] == id) found = i - 1;
    return found;
  };
  View.DetIndex = {-1, -1, -1};
  View.DetIndex[0] = last(Detectors.D_ID, std::min(Detectors.NofDet, kMaxDetectors), int(Config.nDetID[1]));
  // Without a detector changer, indexes 2 and 3 stay -1 and OK does not look at them. Position 3
  // is looked up in the separate DF list, so its index must not be used with the D arrays.
  if (View.bDet23Visible) {
    View.DetIndex[1] = last(Detectors.D_ID, std::min(Detectors.NofDet, kMaxDetectors), int(Config.nDetID[2]));
    View.DetIndex[2] = last(Detectors.DF_ID, std::min(Detectors.NofDetF, kMaxDetectorsF), int(Config.nDetID[3]));
  }
}

// Works in three stages whose order matters: check every choice and ID, reset the positions that
// depend on a changed filter, then overwrite `Config`. Each `return false` lies in the first
// stage, so a refusal leaves `Config` untouched.
bool TFlexHeadSetupLogic::OK() {
  // Everything chosen, before anything is written.
  const int nFilters = int(View.FilterItems.size());
  for (int pos = 1; pos <= 4; ++pos)
    for (int changer = 0; changer < 2; ++changer) {
      const int i = View.FltIndex[size_t(pos - 1)][size_t(changer)];
      if (i < 0 || i >= nFilters) {
        RangeErrorMessage(QStringLiteral("no filter chosen at position %1 of the %2 filter changer")
                              .arg(pos)
                              .arg(changer == 0 ? QStringLiteral("lower") : QStringLiteral("upper")));
        return false;
      }
    }
  const int nDet = int(View.DetItems.size()), nDetF = int(View.DetFItems.size());
  auto check = [](int i, int n, int det) {
    if (i >= 0 && i < n) return true;
    RangeErrorMessage(QStringLiteral("no detector chosen at position %1").arg(det));
    return false;
  };
  if (!check(View.DetIndex[0], nDet, 1)) return false;
  // With a changer, positions 2 and 3 need their own choice. Without one they are filled from the
  // first entry of each detector list, so both lists must hold at least one.
  if (Config.bDetChanger) {
    if (!check(View.DetIndex[1], nDet, 2) || !check(View.DetIndex[2], nDetF, 3)) return false;
  } else if (nDet < 1 || nDetF < 1) {
    RangeErrorMessage(QStringLiteral("the catalogue lists no detector for positions 2 and 3"));
    return false;
  }
  // List item i is catalogue entry i + 1, because Refill adds them in that order. This holds only
  // while the lists match the catalogue, so Refill must follow each change to it.
  auto entryID = [](int index) { return int(Filters.F_ID[size_t(index + 1)]); };
  // Filter IDs are stored in 16 unsigned bits; without this check the cast below would turn 65536
  // into 0.
  for (int pos = 1; pos <= 4; ++pos)
    for (int changer = 0; changer < 2; ++changer)
      if (entryID(View.FltIndex[size_t(pos - 1)][size_t(changer)]) < 0 ||
          entryID(View.FltIndex[size_t(pos - 1)][size_t(changer)]) > 65535) {
        RangeErrorMessage(QStringLiteral("filter ID outside 0..65535"));
        return false;
      }
  // Detector IDs are stored in 8 unsigned bits, where 256 would become 0. Index 0 stands for the
  // first entry, which position 2 takes when there is no changer.
  for (int i : {View.DetIndex[0], Config.bDetChanger ? View.DetIndex[1] : 0})
    if (Detectors.D_ID[size_t(i + 1)] < 0 || Detectors.D_ID[size_t(i + 1)] > 255) {
      RangeErrorMessage(QStringLiteral("detector ID outside 0..255"));
      return false;
    }
  {
    const int f = Config.bDetChanger ? View.DetIndex[2] : 0;
    if (Detectors.DF_ID[size_t(f + 1)] < 0 || Detectors.DF_ID[size_t(f + 1)] > 255) {
      RangeErrorMessage(QStringLiteral("detector ID outside 0..255"));
      return false;
    }
  }

  // Safe positions (and the EMCCD illumination pair) whose filters change are reset.
  auto changed = [&](int pos, int changer) {
    // A position outside 1..4 counts as unchanged, which also keeps it from indexing the arrays.
    if (pos < 1 || pos > 4) return false;
    const int now = entryID(View.FltIndex[size_t(pos - 1)][size_t(changer)]);
    const int stored = changer == 0 ? int(Config.unFlt1ID[pos]) : int(Config.unFlt2ID[pos]);
    return now != stored;
  };
  // Has to run before the filters are stored, as `changed` compares the choice with the ID still
  // in `Config`. If the safe lower position is 2, with ID 5 stored there and ID 7 now chosen, the
  // pair no longer describes the same filters.
  if (Config.nSafeFlt1Pos != 0 && Config.nSafeFlt2Pos != 0 &&
      (changed(Config.nSafeFlt1Pos, 0) || changed(Config.nSafeFlt2Pos, 1))) {
    // Both go to 0, "not set", even when only one filter changed, since the two positions are
    // meaningful only as a pair.
    Config.nSafeFlt1Pos = 0;
    Config.nSafeFlt2Pos = 0;
  }
  // The EMCCD pair holds changer positions too, lower at [1] and upper at [2], and follows the
  // same rule. It is skipped while those settings are not loaded.
  if (EMCCDSettingsLoaded()) {
    TEMCCDInfo& e = EMCCDSettings();
    if (e.IllumFltComb[1] != 0 && e.IllumFltComb[2] != 0 &&
        (changed(e.IllumFltComb[1], 0) || changed(e.IllumFltComb[2], 1)))
      e.IllumFltComb = {};
  }
  // The filters.
  for (int pos = 1; pos <= 4; ++pos) {
    // Adding 1 turns the list index into the catalogue entry; the checks above have ruled out -1.
    const int lower = View.FltIndex[size_t(pos - 1)][0] + 1, upper = View.FltIndex[size_t(pos - 1)][1] + 1;
    Config.unFlt1ID[pos] = uint16_t(Filters.F_ID[size_t(lower)]);
    Config.sFlt1Name[pos] = Filters.F_Name[size_t(lower)].left(25);
    Config.unFlt2ID[pos] = uint16_t(Filters.F_ID[size_t(upper)]);
    Config.sFlt2Name[pos] = Filters.F_Name[size_t(upper)].left(25);
  }
  // The detectors, each with its own noise factor.
  auto setDet = [](int pos, int id, const QString& name, float noise) {
    Config.nDetID[pos] = uint8_t(id);
    Config.sDetName[pos] = name;
    Config.fDetExNoiseF[pos] = noise;
  };
  const size_t d1 = size_t(View.DetIndex[0] + 1);
  setDet(1, Detectors.D_ID[d1], Detectors.D_Name[d1], Detectors.D_ExNoiseF[d1]);
  const size_t d2 = Config.bDetChanger ? size_t(View.DetIndex[1] + 1) : 1;
  const size_t d3 = Config.bDetChanger ? size_t(View.DetIndex[2] + 1) : 1;
  setDet(2, Detectors.D_ID[d2], Detectors.D_Name[d2], Detectors.D_ExNoiseF[d2]);
  setDet(3, Detectors.DF_ID[d3], Detectors.DF_Name[d3], Detectors.DF_ExNoiseF[d3]);
  // The configuration changed.
  ConfigChanged = true;
  return true;
}

void TFlexHeadSetupLogic::ReadCatalogueFromFile() {
  const QString chosen = PromptOpenFile(
      QStringLiteral("Open Velmar detector/filter specification file"), MakerFolder(),
      QStringLiteral("Velmar filters and detectors|R_FLTDET.INI|INI files|*.INI|All Files|*.*"));
  if (chosen.isEmpty()) return;
  const QString target = CatalogueFile();
  const QString question = QString::fromUtf8(" Do you want to overwrite present Velmar¸ filter/detector file %1 with %2?")
                               .arg(target, chosen);
  if (!ConfirmAndCopy(question, chosen, target, {UserFilterFile()})) return;
  // Reads the replaced file into memory and rebuilds the lists from `Config`, so choices not yet
  // accepted are dropped.
  Show();
}

// ---- User filters ---------------------------------------------------------------------------

void TUFltEditLogic::Show() {
  // Remembers whether the rows come from a successful load; OK reads it before storing anything.
  bShown = gCatalogueLoaded;
  Rows = {};
  Beyond.clear();
  // User filters start right after the maker's. With 40 maker filters, entry 41 goes to row 1,
  // entry 140 to row 100, and entry 141 is the first to go to `Beyond`.
  const int first = Filters.NofRFlt + 1;
  for (int k = 0; k < Filters.NofUFlt && first + k <= kMaxFilters; ++k) {
    TRow r{Filters.F_ID[size_t(first + k)] - kUserFilterIdOffset, Filters.F_Name[size_t(first + k)]};
    if (k < nRows)
      Rows[size_t(k + 1)] = r;
    else
      Beyond.push_back(r);
  }
}

void TUFltEditLogic::SetID(int row, const QString& text) {
  if (row < 1 || row > nRows) return;
  int v = 0;
  bool ok = false;
  // Surrounding blanks are accepted, so " 12 " gives 12, while "12a" or an empty text fails and
  // clears the ID.
  v = text.trimmed().toInt(&ok);
  if (!ok || v < 1 || v > 10000) {
    Rows[size_t(row)].nShownID = -1;
    return;
  }
  Rows[size_t(row)].nShownID = v;
}

void TUFltEditLogic::SetName(int row, const QString& text) {
  if (row < 1 || row > nRows) return;
  Rows[size_t(row)].sName = text.left(nNameLength);
}

bool TUFltEditLogic::Insert(int row) {
  if (row < 1 || row > nRows) return false;
  // Only the last row decides whether the grid counts as full, even if there are empty rows
  // further up.
  if (Rows[nRows].nShownID != -1) {
    ShowMessage(QStringLiteral("The list is full: delete a row before inserting one."));
    return false;
  }
  // Copies from the bottom up, so each row is moved before the one above overwrites it.
  for (int i = nRows; i > row; --i) Rows[size_t(i)] = Rows[size_t(i - 1)];
  Rows[size_t(row)] = TRow{};
  return true;
}

void TUFltEditLogic::Delete(int row) {
  if (row < 1 || row > nRows) return;
  // Copies from the top down, the reverse of Insert. The last row is then emptied; otherwise its
  // ID would stand twice and OK would report a duplicate.
  for (int i = row; i < nRows; ++i) Rows[size_t(i)] = Rows[size_t(i + 1)];
  Rows[nRows] = TRow{};
}

bool TUFltEditLogic::OK() {
  for (int later = 2; later <= nRows; ++later) {
    // Empty rows all carry -1 and would otherwise count as duplicates of one another.
    if (Rows[size_t(later)].nShownID < 0) continue;
    for (int earlier = 1; earlier < later; ++earlier)
      if (Rows[size_t(earlier)].nShownID == Rows[size_t(later)].nShownID) {
        ShowError(QStringLiteral("Duplicate IDs in lines %1 and %2").arg(later).arg(earlier));
        return false;
      }
  }
  if (!bShown) {
    ShowError(QStringLiteral("The user defined filters were not loaded; the list is not stored."));
    return false;
  }
  // Collects the rows with an ID, closing the gaps between them, and appends the filters that did
  // not fit the grid so they survive the rewrite.
  std::vector<TRow> keep;
  for (int i = 1; i <= nRows; ++i)
    if (Rows[size_t(i)].nShownID >= 0) keep.push_back(Rows[size_t(i)]);
  keep.insert(keep.end(), Beyond.begin(), Beyond.end());
  if (Filters.NofRFlt + int(keep.size()) > kMaxFilters) {
    ShowError(QStringLiteral("Too many filters: the catalogue holds %1 in all.").arg(kMaxFilters));
    return false;
  }
  // Copy of the whole catalogue, put back if the write throws, so that memory does not show
  // filters the file did not receive.
  const TFilters saved = Filters;
  for (size_t k = 0; k < keep.size(); ++k) {
    Filters.F_ID[size_t(Filters.NofRFlt) + 1 + k] = keep[k].nShownID + kUserFilterIdOffset;
    Filters.F_Name[size_t(Filters.NofRFlt) + 1 + k] = keep[k].sName;
  }
  // Must be set before the write, because WriteUserFilters takes no arguments and works from the
  // catalogue in memory.
  Filters.NofUFlt = int32_t(keep.size());
  try {
    WriteUserFilters();
  } catch (const std::exception& e) {
    Filters = saved;
    ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

void TUFltEditLogic::ReadFromFile() {
  const QString chosen = PromptOpenFile(QStringLiteral("Open User Defined filter specification file"),
                                        MakerFolder(),
                                        QStringLiteral("User defined filter file|U_FLT.INI|INI Files|*.INI|All files|*.*"));
  if (chosen.isEmpty()) return;
  const QString target = UserFilterFile();
  const QString question =
      QStringLiteral(" Do you want to overwrite present User Defined Filter file %1 with %2?").arg(target, chosen);
  if (!ConfirmAndCopy(question, chosen, target, {CatalogueFile()})) return;
  Filters.NofUFlt = 0;
  ReadUserFilters();
  // Builds the rows anew from the file just read, so edits not yet accepted with OK are gone.
  Show();
}

void TUFltEditLogic::WriteToFile() {
  const QString chosen = PromptSaveFile(QStringLiteral("Write a copy of the User Defined filter specification file"),
                                        MakerFolder(),
                                        QStringLiteral("User defined filter file|U_FLT.INI|INI Files|*.INI|All files|*.*"));
  if (chosen.isEmpty()) return;
  QString error;
  // Copies the file on disk, not the grid: edits not yet accepted with OK are missing from the
  // copy.
  if (!CopyFileSafely(UserFilterFile(), chosen, {CatalogueFile()}, &error))
    ShowError(QStringLiteral("\"%1\" could not be written: %2").arg(chosen, error));
}

// ---- Valid combinations ---------------------------------------------------------------------

QStringList TValidCombLogic::Choices(int column) const {
  // Item 0 means "any", so the other items start at 1. For filters and detectors the index is
  // therefore the position itself, and for light sources it is the place in `AvailableLSIDs` plus
  // 1. Choose relies on this order.
  QStringList items{QStringLiteral("*")};
  switch (column) {
    case 0:
      for (int code : AvailableLSIDs) items << HeadLightSourceText(code);
      break;
    case 1:
      for (int p = 1; p <= 4; ++p) items << QString(Config.sFlt1Name[p]);
      break;
    case 2:
      for (int p = 1; p <= 4; ++p) items << QString(Config.sFlt2Name[p]);
      break;
    case 3:
      for (int p = 1; p <= 3; ++p) items << QString(Config.sDetName[p]);
      break;
  }
  return items;
}

void TValidCombLogic::Show() {
  // A stored count above 50 would run past `Rows`, so the surplus is left out.
  const int n = std::min<int>(Config.nValidComb, nRows);
  // The installed light sources of the head list (without its "None"), and those that stored
  // combinations name, so that every stored light source has its place in the list.
  AvailableLSIDs.clear();
  for (size_t i = 1; i < HeadLightSourceCodes.size(); ++i) {
    const int code = HeadLightSourceCodes[i];
    bool named = false;
    for (int r = 1; r <= n; ++r) named = named || Config.ValidComb[r].nLightSource == code;
    if (Config.bLSInstalled[code] || named) AvailableLSIDs.push_back(code);
  }
  Rows = {};
  for (int r = 1; r <= n; ++r) {
    const TValidComb& c = Config.ValidComb[r];
    TRow& row = Rows[size_t(r)];
    row.bStored = true;
    row.bChecked = c.bChecked;
    row.Texts[0] = row.bChecked ? QStringLiteral("OK") : QString();
    row.IDs = {int(c.nLightSource), int(c.snFlt1ID), int(c.snFlt2ID), int(c.nDetID)};
    // Light source: its name and list position.
    if (row.IDs[0] == -1) {
      row.Texts[1] = QStringLiteral("*");
      row.Idx[0] = 0;
    } else {
      // The first listed code sits behind "*", so a match at k = 2 gives index 3. A code outside
      // the head list leaves the index at -1 and its text empty.
      for (size_t k = 0; k < AvailableLSIDs.size(); ++k)
        if (AvailableLSIDs[k] == row.IDs[0]) row.Idx[0] = int(k) + 1;
      row.Texts[1] = HeadLightSourceText(row.IDs[0]);
    }
    // Finds the position where the combination's filter or detector is fitted now; the first match
    // wins. If it is fitted nowhere, the text stays empty and the index -1, but the ID in `IDs`
    // remains, which lets OK store an untouched, confirmed row again.
    auto byPosition = [&](int column, int id, int positions, auto idAt, auto nameAt) {
      if (id == -1) {
        row.Texts[size_t(column) + 1] = QStringLiteral("*");
        row.Idx[size_t(column)] = 0;
        return;
      }
      for (int p = 1; p <= positions; ++p)
        if (idAt(p) == id) {
          row.Texts[size_t(column) + 1] = nameAt(p);
          row.Idx[size_t(column)] = p;
          return;
        }
    };
    byPosition(1, row.IDs[1], 4, [](int p) { return int(Config.unFlt1ID[p]); },
               [](int p) { return QString(Config.sFlt1Name[p]); });
    byPosition(2, row.IDs[2], 4, [](int p) { return int(Config.unFlt2ID[p]); },
               [](int p) { return QString(Config.sFlt2Name[p]); });
    byPosition(3, row.IDs[3], 3, [](int p) { return int(Config.nDetID[p]); },
               [](int p) { return QString(Config.sDetName[p]); });
  }
  // Turns positions 1..4 into list indexes 0..3; 0 or anything beyond 4 shows as no choice.
  nSafe1Index = Config.nSafeFlt1Pos >= 1 && Config.nSafeFlt1Pos <= 4 ? Config.nSafeFlt1Pos - 1 : -1;
  nSafe2Index = Config.nSafeFlt2Pos >= 1 && Config.nSafeFlt2Pos <= 4 ? Config.nSafeFlt2Pos - 1 : -1;
}

void TValidCombLogic::Choose(int row, int column, int index) {
  if (row < 1 || row > nRows || column < 0 || column > 3) return;
  const QStringList items = Choices(column);
  if (index < 0 || index >= items.size()) return;
  TRow& r = Rows[size_t(row)];
  // Choosing the same item again is not a change, so the row keeps its confirmation.
  if (r.Idx[size_t(column)] == index) return;
  r.Idx[size_t(column)] = index;
  r.Texts[size_t(column) + 1] = items[index];
  // Stays -1, "any", for item 0. Choosing item 3 in the lower filter column stores the ID fitted
  // at position 3, not the position.
  int id = -1;
  if (index > 0) {
    switch (column) {
      case 0: id = AvailableLSIDs[size_t(index - 1)]; break;
      case 1: id = int(Config.unFlt1ID[index]); break;
      case 2: id = int(Config.unFlt2ID[index]); break;
      case 3: id = int(Config.nDetID[index]); break;
    }
  }
  r.IDs[size_t(column)] = id;
  // The confirmation applied to the old combination, so a change withdraws it. The row also loses
  // its stored state, and OK then keeps it only if all four columns have a choice.
  r.bChecked = false;
  r.bStored = false;
  r.Texts[0].clear();
}

void TValidCombLogic::Insert(int row) {
  if (row < 1 || row > nRows) return;
  for (int i = nRows; i > row; --i) Rows[size_t(i)] = Rows[size_t(i - 1)];
  // The new row has no choices yet, so CheckCombinations and OK pass over it until all four are
  // made.
  Rows[size_t(row)] = TRow{};
}

void TValidCombLogic::Delete(int row) {
  if (row < 1 || row > nRows) return;
  for (int i = row; i < nRows; ++i) Rows[size_t(i)] = Rows[size_t(i + 1)];
  Rows[nRows] = TRow{};
}

void TValidCombLogic::CheckCombinations() {
  for (int i = 1; i <= nRows; ++i) {
    TRow& r = Rows[size_t(i)];
    if (r.bChecked) continue;
    bool complete = true;
    // Index 0, "*", counts as a choice; only -1 makes a row incomplete.
    for (int k : r.Idx) complete = complete && k >= 0;
    if (!complete) continue;
    const QString q = QStringLiteral("Is this a safe combination?\r\nLight source: %1\r\nLower filter: %2\r\n"
                                     "Upper filter: %3\r\nDetector: %4")
                          .arg(r.Texts[1], r.Texts[2], r.Texts[3], r.Texts[4]);
    const TModalResult a = MessageDlg(q, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbNo);
    if (a == mbYes) {
      r.bChecked = true;
      r.Texts[0] = QStringLiteral("OK");
    } else if (a == mbNo) {
      // A refused combination stays in the list unconfirmed, so the next pass asks about it again,
      // and OK stores it with `bChecked` false.
      r.bChecked = false;
      r.Texts[0].clear();
    } else {
      // Ends the pass but keeps the answers already given for the rows above.
      return;
    }
  }
}

bool TValidCombLogic::OK() {
  // Holds pointers into `Rows`, which is not changed before they are used. Collecting first means
  // that a row with an ID out of range ends the method before `Config` is touched.
  std::vector<const TRow*> keep;
  for (int i = 1; i <= nRows; ++i) {
    const TRow& r = Rows[size_t(i)];
    bool complete = true;
    for (int k : r.Idx) complete = complete && k >= 0;
    // A stored, confirmed combination that was not changed is kept as it was.
    if (!complete && !(r.bStored && r.bChecked)) continue;
    // Light source and detector are 8-bit, filters 16-bit signed fields.
    if (r.IDs[0] < -128 || r.IDs[0] > 127 || r.IDs[3] < -128 || r.IDs[3] > 127 || r.IDs[1] < -32768 ||
        r.IDs[1] > 32767 || r.IDs[2] < -32768 || r.IDs[2] > 32767) {
      RangeErrorMessage(QStringLiteral("the combination in row %1 cannot be stored").arg(i));
      return false;
    }
    keep.push_back(&r);
  }
  // Writes the kept rows without gaps: if only rows 1 and 4 are kept, they become combinations 1
  // and 2.
  for (size_t k = 0; k < keep.size(); ++k) {
    TValidComb& c = Config.ValidComb[int(k) + 1];
    c.nLightSource = int8_t(keep[k]->IDs[0]);
    c.snFlt1ID = int16_t(keep[k]->IDs[1]);
    c.snFlt2ID = int16_t(keep[k]->IDs[2]);
    c.nDetID = int8_t(keep[k]->IDs[3]);
    c.bChecked = keep[k]->bChecked;
  }
  // Marks where the valid entries end, as later ones keep their old contents. At most 50 rows are
  // kept, which fits 8 bits.
  Config.nValidComb = uint8_t(keep.size());
  // Reverses the step in Show: index 2 is stored as position 3, and -1 becomes 0, "not set".
  Config.nSafeFlt1Pos = uint8_t(nSafe1Index + 1);
  Config.nSafeFlt2Pos = uint8_t(nSafe2Index + 1);
  ConfigChanged = true;
  return true;
}
