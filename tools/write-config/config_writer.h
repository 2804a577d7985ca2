#pragma once
// The configuration writer: builds a "Tovix.cfg" record the way the sibling sequence program
// writes it, with chosen fields. It keeps its own description of the file layout (it is a peer of
// the console, not a part of it); the tests check that both agree byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace configwriter {

constexpr int kRecordSize = 2514;

// A record as a fresh installation of the sibling program writes it: COM1, 700 degrees C, a
// 2.5 s carousel limit, 57600 baud on a Quenta controller, classic head, no calibration in use,
// excess noise factors of 1.0.
QByteArray DefaultRecord();

// The demo reader, a fresh installation's record with: filter and detector changers, dead-time
// correction on (30 ns for the first photomultiplier), detection units 1..3, the lower changer
// holding filters 1, 2 and 3 (3 the neutral density filter) and an empty position, the upper one
// filters 4 and 5 between two empty positions, the safe positions 3 and 4, light sources 1, 2, 3,
// 4 and 11 installed, a beta source of 0.1 Gy/s in use and no alpha source. The demo machine, the
// sequence-run harness's tests and its benchmark all run on it.
QByteArray DemoRecord();
// The fields that make the demo reader, as "NAME=VALUE" on top of `DefaultRecord`.
QStringList DemoFields();

// Sets one field from "NAME=VALUE". Names as in the record: "nComPort", "fDeadTime[1]",
// "sDetName[2]", "BetaCal[0].fDoseRate", "ValidComb[3].bChecked". Integers in decimal (or
// hexadecimal with "0x"), reals with ".", Booleans as 0/1/true/false, dates as a day count or
// "YYYY-MM-DD[THH:MM:SS]", strings as given (Windows-1252, at most the field's capacity).
// False with `*error` set when the name, index or value is not acceptable; `record` is then
// unchanged.
bool SetField(QByteArray& record, const QString& assignment, QString* error);

// Every field name with its offset and type, one per line (arrays show their index range).
QStringList FieldList();

// The command: write-config PATH [--zero | --edit | --demo] [FIELD=VALUE ...]. Returns the exit code;
// messages go to `out` / `err`.
int Run(const QStringList& args, QString& out, QString& err);

}  // namespace configwriter
