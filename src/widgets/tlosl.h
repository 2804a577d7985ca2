#pragma once
// Combo boxes that present the vocabulary tables of model/datadefs.h.
//
// `Init` sets the style, appends the table's names to the items already there (it does not clear
// them) and selects the initial item. The light-source combos map between their list index and the
// light-source code; the others use the index as the code.
#include <QComboBox>

// The measurement list (9 entries), editable drop-down, "Blue LEDs" (index 1) selected.
class TTL_LightSource : public QComboBox {
  Q_OBJECT
public:
  explicit TTL_LightSource(QWidget* parent = nullptr) : QComboBox(parent) {}
  void Init();
  // The code of list entry `index` (from 0); ERangeError outside the list.
  int IdxToLS(int index) const;
  // The last list index whose code is `code`; -1 when none.
  int LSToIdx(int code) const;
};

// The pulsed list (6 entries), editable drop-down, index 0 selected.
class POSL_LightSource : public QComboBox {
  Q_OBJECT
public:
  explicit POSL_LightSource(QWidget* parent = nullptr) : QComboBox(parent) {}
  void Init();
  int IdxToLS(int index) const;
  int LSToIdx(int code) const;
};

// Bleach units (5), drop-down list, index 0 selected.
class TTL_BLUnit : public QComboBox {
  Q_OBJECT
public:
  explicit TTL_BLUnit(QWidget* parent = nullptr) : QComboBox(parent) {}
  void Init();
};

// Irradiation types (5), drop-down list, index 0 selected.
class TTL_IRRType : public QComboBox {
  Q_OBJECT
public:
  explicit TTL_IRRType(QWidget* parent = nullptr) : QComboBox(parent) {}
  void Init();
};

// Data types (8), drop-down list, index 0 selected.
class TTL_DType : public QComboBox {
  Q_OBJECT
public:
  explicit TTL_DType(QWidget* parent = nullptr) : QComboBox(parent) {}
  void Init();
};
