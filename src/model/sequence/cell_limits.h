#pragma once
// The values of a sequence's cells against what the reader takes. Each cell translates its values
// into controller lines ("ST 200 5.00", "IR SET 90.0", "OS B 20.000 200"); a value outside what
// the controller accepts is refused by it only when its line is sent, mid-run, after the records
// before it and with the lift up. These checks find such a value before anything is sent.
//
// What the reader takes, field by field:
//   - temperatures: 0 up to the reader's highest heater temperature (Config.nMaxTemp, through
//     `TReaderLimits::nMaxTemp`);
//   - heating rates: 0.01 per second (the line writes a rate with two decimals, so a smaller one
//     reaches the controller as 0) up to what its 4 digits hold;
//   - times (holds, waits, pauses, doses, stimulations, a cell's nitrogen purge): from 0 (a
//     stimulation from above 0) up to what the digits of the value in its line hold; beyond them
//     the line writes the value rounded to those digits in exponent form ("1.23E3" for 1234);
//   - light powers and power ramps: 0 to 100 %;
//   - channels: 1 (a TL 0) to 9,999 data channels, 0 to 9,999 dark channels before and after
//     them, and 1 to 9,999 channels in all: the link keeps 9,999 data lines of one curve;
//   - light sources: the codes the kind's letter table has a letter for (any other leaves its
//     placeholder in the line, which then is no command the controller knows).
// Raw command lines, user-defined commands (their lines are the user's own), XRF acquisitions and
// photographs have no such values.
#include <QString>
#include <optional>

class TpxCO;
class TpxSeqClass;

// What of the reader the limits depend on (from its configuration record).
struct TReaderLimits {
  int nMaxTemp = 700;      // the heater's highest temperature, degrees C (Config.nMaxTemp)
  bool bRLHeater = false;  // an RL cell heats to its temperature first (Config.bRLHeater)
};

// One value the reader would refuse.
struct TCellValueProblem {
  int nRun = 0, nSet = 0;
  QString sKind;   // the kind's own name ("OSL", "Pre-Heat")
  QString sName;   // the cell's name in the sequence ("OSL Lx"), may be empty
  QString sField;  // what the value is, with its key in the sequence file
  QString sValue;  // the value
  QString sRange;  // what the reader takes
  // "The OSL cell "OSL Lx" in Run 2, Set 1 asks for ... of -32769; the reader takes 0 to 100."
  QString Text() const;
};

// The first value of one cell (in the order of its fields) that lies outside what the reader
// takes; nothing when every value is inside. Run and set of the result are 0.
std::optional<TCellValueProblem> CellValueOutsideLimits(const TpxCO& co, const TReaderLimits& reader);

// The first such value of the sequence's cells, runs outer and sets inner.
std::optional<TCellValueProblem> SequenceValueOutsideLimits(const TpxSeqClass& seq,
                                                            const TReaderLimits& reader);

// A raw controller line (a "Commands:" cell) that holds a CR, LF or NUL inside it: sent, a line
// end would make it reach the controller as two commands while every display shows one, and the
// controller's line buffer ends at a NUL.
struct TRawLineBreak {
  int nRun = 0, nSet = 0;
  QString sName;  // the cell's name in the sequence, may be empty
  int nLine = 0;  // 1 for the cell's first line (its key "Line1")
  QString sLine;  // the line as the cell holds it
  bool bLineEnd = false;  // it holds a CR or LF (else a NUL only)
};

// The first such line of the sequence's cells, runs outer and sets inner, lines in order.
std::optional<TRawLineBreak> SequenceRawLineBreak(const TpxSeqClass& seq);
