#pragma once
// The rules of the three head set-up windows, without widgets: what sits in the automated head
// ("Detection and Stimulation Head Setup"), the user's own filters ("User defined filters",
// "U_FLT.INI") and the allowed light-source, filter and detector combinations ("Definition of
// valid light source, filter and detector combinations"). They write into `Config` in memory.
//
// Decisions of these windows:
// - The filter and detector catalogue is loaded when the head set-up window is shown; a user
//   filter list that was not loaded is never stored (it would empty "U_FLT.INI").
// - The user filter list is stored on OK, not when the cursor leaves the grid; Cancel stores
//   nothing. Rows beyond the grid's 100 are kept and stored after them; Insert on a full grid is
//   refused; Delete of a row empties the last row instead of doubling it.
// - Everything is checked before anything is written: a failure leaves `Config` and the
//   catalogue files as they were.
// - A file is never copied onto itself, from or over the other catalogue file, and always through a
//   temporary file that replaces the target only when it was written whole.
// - Stored counts and positions outside their range are clamped (combinations) or taken as not
//   set (safe positions).
// - A stored combination is never lost without an edit: a light source that is not installed but
//   that a stored combination names keeps its place in the light-source list, and a stored,
//   confirmed combination the user did not change is stored again as it was, even when one of its
//   filters or detectors is no longer fitted (it shows an empty text there).
// - An ID that is not a whole number 1..10000 empties the ID cell only; the name stays, and the
//   row counts as empty until it gets an ID.
#include <QString>

#include "platform/safe_file.h"
#include <QStringList>

#include <array>
#include <vector>

// The flag beside `Config` that marks it as changed by these windows.
extern bool ConfigChanged;

class TFlexHeadSetupLogic {
public:
  struct TView {
    QStringList FilterItems;  // every catalogue filter: "%s (R%d)", then "%s (U%d)"
    // Chosen item of cmbFlt<pos><changer> at [pos - 1][changer - 1]; -1 none.
    std::array<std::array<int, 2>, 4> FltIndex{};
    QStringList DetItems, DetFItems;  // "%s (%d)"
    std::array<int, 3> DetIndex{{-1, -1, -1}};  // cmbDet1..cmbDet3
    bool bDet23Visible = false;
  };

  // Loads the catalogue and fills the lists from `Config`.
  void Show();
  // Refills the lists from the catalogue in memory (after the user filter window's OK).
  void Refill();
  // "Accept changes": false (nothing written) after the range error message when a list has no
  // choice.
  bool OK();
  // "Read Filters/Detectors from file".
  void ReadCatalogueFromFile();

  bool CatalogueLoaded() const { return bLoaded; }
  TView View;

private:
  bool bLoaded = false;
};

class TUFltEditLogic {
public:
  static constexpr int nRows = 100;
  static constexpr int nNameLength = 25;
  struct TRow {
    int nShownID = -1;  // 1..10000, -1 empty
    QString sName;
  };

  // Fills the rows from the user part of the catalogue in memory.
  void Show();
  // Leaving a cell: the ID column accepts a whole number 1..10000 (else the row is emptied), the
  // name keeps at most 25 characters.
  void SetID(int row, const QString& text);
  void SetName(int row, const QString& text);
  // Insert at `row` (refused on a full grid, false) and Delete of `row`.
  bool Insert(int row);
  void Delete(int row);
  // OK: the duplicate check, then the rows become the user filters and "U_FLT.INI" is written.
  // False (window stays open) on duplicates or a failed write.
  bool OK();
  // "Read  from file" and "Write to file".
  void ReadFromFile();
  void WriteToFile();

  std::array<TRow, nRows + 1> Rows{};  // 1..100
  std::vector<TRow> Beyond;            // user filters after the 100th, kept as they were

private:
  bool bShown = false;
};

class TValidCombLogic {
public:
  static constexpr int nRows = 50;
  struct TRow {
    std::array<QString, 5> Texts;                   // "Checked", light source, filters, detector
    std::array<int, 4> IDs{{-2, -2, -2, -2}};       // -1 any, -2 nothing chosen
    std::array<int, 4> Idx{{-1, -1, -1, -1}};       // chosen list index, -1 not set
    bool bChecked = false;
    bool bStored = false;  // read from `Config` and not changed since
  };

  void Show();
  // The lists of the four choice columns (item 0 is "*").
  QStringList Choices(int column) const;
  // Choosing item `index` of choice column `column` (0..3) in `row` (1..50).
  void Choose(int row, int column, int index);
  void Insert(int row);
  void Delete(int row);
  // "Check Combinations": asks for every unconfirmed complete row; Cancel ends the pass.
  void CheckCombinations();
  // "Accept changes": false (nothing written) after the range error message when an ID does not
  // fit its field.
  bool OK();

  std::array<TRow, nRows + 1> Rows{};
  int nSafe1Index = -1, nSafe2Index = -1;  // "Lower:" and "Upper:" safe items
  // Code behind each light-source item (after "*"): the installed ones and those that stored
  // combinations name, in the order of the head list.
  std::vector<int> AvailableLSIDs;
};
