#pragma once
// The sequence object family: `TpxDiaClass` (every object of a measurement sequence: the sequence,
// its options, set options, run information, cell operations) and `TpxCO` (a cell operation:
// a measurement command or an operation such as irradiation, preheat or pause).
//
// Objects read and write themselves against the section store (`TFRead`, `TFWrite`). A cell
// operation translates itself into the controller lines of one sample position (`ToLowLevel`):
// the lines come from a section of the command-definition file "TLQNLL.CMD" in the program's
// folder (`Derive`), whose placeholders "$0" to "$20" the cell fills with its values (`Exchange`).
//
// Across cells the translation keeps a small state (nitrogen, X-ray tube, alpha source):
// `TTranslationState::Current()`. The base `ToLowLevel` emits the sections that switch these and
// every kind calls it first.
//
// Virtual slots, in order: LoadFromFile, SaveToFile, TFRead, TFWrite, Valid (TpxDiaClass); then
// ToLowLevel, NewInstance (the virtual constructor), the destructor, Assign, RunningTime (TpxCO).
#include <QAnyStringView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

class TKeyWriter;
class TpxSection;

// ---------------------------------------------------------------------------------------------
// Kind codes (`ID`).
namespace pxKind {
constexpr int SeqOptions = 1;
constexpr int SetOptions = 2;
constexpr int RunOptions = 3;
constexpr int TL = 6;
constexpr int OSL = 7;
constexpr int TOL = 8;
constexpr int TRPOSL = 9;
constexpr int Irrad = 10;
constexpr int Illum = 11;
constexpr int PreHeat = 12;
constexpr int SetTemp = 13;
constexpr int Pause = 14;
constexpr int Basic = 17;
constexpr int RampOSL = 18;
constexpr int SGOSL = 19;
constexpr int UserDef = 20;
constexpr int SGLMOSL = 21;
constexpr int POSL = 23;
constexpr int Initialise = 24;
constexpr int Finalise = 25;
constexpr int RL = 28;
constexpr int XRF = 29;
constexpr int Photo = 30;
constexpr int CPOSL = 31;
}  // namespace pxKind

// Variants in `offSet` of an irradiation cell that the translation state looks at.
constexpr int offSetAlpha = 2;
constexpr int offSetXRay = 4;

// ---------------------------------------------------------------------------------------------
class TpxDiaClass {
public:
  TpxDiaClass() = default;
  virtual ~TpxDiaClass() = default;

  int NumProp() const { return npNumProp; }

  QString sIniFile;
  QString sSection;
  int ID = 0;

  // Slots 1 and 2: nothing to do (the sequence is read and written as a whole).
  virtual void LoadFromFile() {}
  virtual void SaveToFile() {}
  // Read or write the object's keys in section sSec of the store; the base has none.
  virtual void TFRead(TpxSection& nFPtr, const QString& sSec) {}
  virtual void TFWrite(TKeyWriter& nFPtr, const QString& sSec) {}
  // Whether text sVal is acceptable for data-record field number nID: fields 6, 9, 10, 11, 32,
  // 34..39 must be floats in the user's locale, 7, 12..17, 22, 23, 40 and 53 integers; every
  // other field is valid.
  virtual bool Valid(int nID, const QString& sVal);

  // Key helpers that every kind uses, also from the shared helpers of the cell kinds (floats
  // follow the user's locale).
  // A float key: Default when absent; a present value that is no float raises EConvertError.
  static double ReadFloatKey(TpxSection& store, const QString& sec, QAnyStringView key,
                             double Default);
  // The general float form of the user's locale; a single-precision field is widened first.
  static void WriteFloatKey(TKeyWriter& store, const QString& sec, QAnyStringView key,
                            double value);
  // An integer key read strictly: Default when absent; a present value that is no integer
  // raises EConvertError.
  static int ReadIntegerStrict(TpxSection& store, const QString& sec, QAnyStringView key,
                               int Default);
  // A 16-bit unsigned key: Default when absent or not an integer; a number outside 0..65535
  // raises ERangeError.
  static uint16_t ReadWord(TpxSection& store, const QString& sec, QAnyStringView key,
                           uint16_t Default);

protected:
  TpxDiaClass(const TpxDiaClass&) = default;
  TpxDiaClass& operator=(const TpxDiaClass&) = default;

private:
  int npNumProp = 0;
};

// ---------------------------------------------------------------------------------------------
// Nitrogen handling of a cell.
struct TpxNitrogen {
  uint8_t snFlow = 0;             // 0 ignore nitrogen, 1 nitrogen off, 2 nitrogen flow
  int nSeconds = 10;              // seconds of flow (placeholder 1 of "NITROGENON")
  bool bStop = false;             // switch the nitrogen off after the cell
  bool bFlowFromPrevious = false; // the previous cell's flow carries on (set by the sequence walk)
};

// ---------------------------------------------------------------------------------------------
// The translation state that lives across cells. One process-wide instance; a caller that
// translates for display only (or a test) saves it, resets it and restores it afterwards.
struct TTranslationState {
  bool bNitrogenOn = false;      // a nitrogen-on section was emitted, no nitrogen-off since
  bool bLastN2Stop = false;      // Nitrogen.bStop of the last translated cell
  bool bAlphaOn = false;         // an alpha-on section was emitted, no alpha-off since
  bool bXRayOn = false;          // an X-ray-on section was emitted, no X-ray-off since
  bool bXRayOffPending = false;  // the tube goes off before the next cell that is no X-ray cell

  static TTranslationState& Current();
  // Everything false, as at program start.
  void Reset() { *this = TTranslationState(); }
  // What a fresh translation series clears: bNitrogenOn and bLastN2Stop.
  void ResetNitrogen() {
    bNitrogenOn = false;
    bLastN2Stop = false;
  }
  bool operator==(const TTranslationState&) const = default;
};

// Saves the current translation state and puts it back when it goes.
class TSavedTranslationState {
public:
  TSavedTranslationState() : Saved(TTranslationState::Current()) {}
  ~TSavedTranslationState() { TTranslationState::Current() = Saved; }
  TSavedTranslationState(const TSavedTranslationState&) = delete;
  TSavedTranslationState& operator=(const TSavedTranslationState&) = delete;

  const TTranslationState Saved;
};

// ---------------------------------------------------------------------------------------------
// What the translation needs from the reader's configuration. The layer that owns the
// configuration record installs a source (`SetReaderSetupSource`); without one, the classic head
// without an RL heater is assumed.
struct TReaderSetup {
  int nHeadType = 0;       // 0 classic head; any other value an automated head
  bool bRLHeater = false;  // the RL heater is fitted
  bool AutomatedHead() const { return nHeadType != 0; }
};
using TReaderSetupSource = TReaderSetup (*)();
void SetReaderSetupSource(TReaderSetupSource source);  // nullptr: the default above
TReaderSetup ReaderSetup();

// ---------------------------------------------------------------------------------------------
// The command-definition files in the program's folder.
inline constexpr const char* sCommandFileName = "TLQNLL.CMD";
inline constexpr const char* sUserCommandFileName = "USERQNLL.CMD";
QString CommandFilePath();      // <program folder>/TLQNLL.CMD
QString UserCommandFilePath();  // <program folder>/USERQNLL.CMD

// ---------------------------------------------------------------------------------------------
// Placeholder values. Controller lines always use "." as the decimal separator.
QString PhInt(int64_t value);                   // int: the integer in decimal
QString PhRound(double value);                  // round: halves to even, in decimal
QString PhFixed(double value, int p, int d);    // fixed p.d (halves away from zero)
QString PhExp(double value, int p, int d);      // exp p.d: "2.5000E-04"
inline QString PhBool(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
// A light-source letter from a kind's table; a code missing from the table gives no text
// (the placeholder then stays as written).
using TLetterTable = std::initializer_list<std::pair<int, const char*>>;
QString PhLetter(int code, TLetterTable table);

// ---------------------------------------------------------------------------------------------
class TpxCO : public TpxDiaClass {
public:
  // offSet 1, empty QNLL, Nitrogen {0, 10 s, no stop, not from previous}.
  TpxCO();
  ~TpxCO() override;

  int offSet = 1;
  QString Name;
  QStringList QNLL;  // the lines of the last translation
  TpxNitrogen Nitrogen;

  // "N2Flow" (default 1), "N2Seconds" (10), "N2Stop" (true); bFlowFromPrevious cleared.
  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  // "N2Flow", "N2Seconds", "N2Stop" in this order.
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;

  // Fills QNLL with the lines of one sample position (0 when only the lines are wanted). The base
  // clears QNLL and emits the state sections (nitrogen off, X-ray off, alpha on or off, nitrogen
  // on); every kind calls it first.
  virtual void ToLowLevel(int SampleNumber);
  // The virtual constructor: a new object of the same kind with its creation defaults.
  virtual std::unique_ptr<TpxCO> NewInstance() const;
  // Copies the nitrogen fields and Name; each kind copies its own fields after its parent's.
  // Source must be of the same kind (std::bad_cast otherwise, before anything is copied).
  virtual void Assign(const TpxCO& Source);
  // Estimated seconds for one sample of the cell; the base has no estimate (0).
  virtual int RunningTime();

  // A new object of the same kind holding a copy of this one (NewInstance, then Assign).
  std::unique_ptr<TpxCO> Clone() const;

  // Replaces placeholder "$" + nNum in every line of sInMe by sTo (trimmed), left to right,
  // continuing after the inserted text; every line is trimmed afterwards. Only whole placeholders
  // are replaced: "$1" leaves "$12" alone.
  static void Exchange(int nNum, const QString& sTo, QStringList& sInMe);
  void Exchange(int nNum, const QString& sTo) { Exchange(nNum, sTo, QNLL); }
  // Exchanges placeholder nNum with the letter of code in the kind's table; a code missing from
  // the table leaves the placeholder as written.
  void ExchangeLetter(int nNum, int code, TLetterTable table) {
    const QString letter = PhLetter(code, table);
    if (!letter.isEmpty()) Exchange(nNum, letter);
  }
  // Appends the lines of section sSec of file sFile: each key's value in file order, cut at the
  // first ";", trimmed, also when empty. A missing file or section appends nothing.
  static void Derive(QStringList& List, const QString& sFile, const QString& sSec);
  void Derive(const QString& sSec) { Derive(QNLL, CommandFilePath(), sSec); }

protected:
  TpxCO(const TpxCO&) = default;
  TpxCO& operator=(const TpxCO&) = default;
};
