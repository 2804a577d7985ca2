#pragma once
// What the sequence model, the data file, the head set-up windows and the runner share about one
// luminescence measurement: the short strings, the filter and detector catalogue with its two
// files, the 6-character time and date stamps of a data record, and the vocabulary tables (light
// sources, luminescence types, data types, units, irradiation types).
//
// The data-record fields by number (`ValidRecordField`, `SetRecordField`, `GetRecordField`) are in
// model/record_fields.h, built on the record layout of model/file_record.h.
//
// The catalogue files lie in the maker folder (<appdata>/Velmar): "R_FLTDET.INI" (catalogue
// filters and the detectors; it is only read) and "U_FLT.INI" (the user's own filters; read and
// written). Both are read as Windows profile files. User filters carry their file ID plus 10000 in
// memory (file ID 7 is filter 10007); catalogue filters keep their file IDs. The tables are
// 1-based: entries 1..NofRFlt of `F_ID` are catalogue filters, NofRFlt+1..NofRFlt+NofUFlt user
// filters; entry 0 is unused.
#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <cstdint>

#include "model/datafile/file_record.h"

// Length-prefixed single-byte strings of at most 6, 20, 30, 80 and 100 characters (7, 21, 31, 81
// and 101 bytes in a record or file). Conversion from text keeps the first N characters.
using String6 = TRecString6;
using String20 = TRecString20;
using String30 = TRecString30;
using String80 = TRecString80;
using String100 = TRecString100;

// ---- Filter and detector catalogue -------------------------------------------------------------

constexpr int kMaxFilters = 200;
constexpr int kMaxDetectors = 10;
constexpr int kMaxDetectorsF = 5;
constexpr int kUserFilterIdOffset = 10000;

struct TFilters {
  int32_t NofRFlt = 0;  // catalogue filters (R_FLTDET.INI)
  int32_t NofUFlt = 0;  // user filters (U_FLT.INI)
  std::array<int32_t, kMaxFilters + 1> F_ID{};
  std::array<QString, kMaxFilters + 1> F_Name{};
};

struct TDetectors {
  int32_t NofDet = 0;
  int32_t NofDetF = 0;  // entries of the second list ([DetF<i>] sections)
  std::array<int32_t, kMaxDetectors + 1> D_ID{};
  std::array<QString, kMaxDetectors + 1> D_Name{};
  std::array<float, kMaxDetectors + 1> D_ExNoiseF{};
  std::array<int32_t, kMaxDetectorsF + 1> DF_ID{};
  std::array<QString, kMaxDetectorsF + 1> DF_Name{};
  std::array<float, kMaxDetectors + 1> DF_ExNoiseF{};  // only 1..5 are filled
};

// The one catalogue of each kind.
extern TFilters Filters;
extern TDetectors Detectors;

// Fills both catalogues from R_FLTDET.INI. When the file is missing or lists no filters: the error
// "Velmar Filter and Detector file <path> is not found" and empty detector lists. More entries than
// a table holds stop the reading with ERangeError at the first one beyond it; the entries read
// before it stay and the counts say how many there are. `NofUFlt` is not touched.
void ReadFilterDetectorFile();
// Appends the user filters of U_FLT.INI after the catalogue filters (call after
// `ReadFilterDetectorFile`). A missing file gives no user filters and no message.
void ReadUserFilters();
// Writes the user part of the filter catalogue to U_FLT.INI: [Common] "NofFilters", then [Flt<i>]
// "ID" (the file ID) and "Name". Every other line of the file stays as it was (sections of a former,
// longer list too; readers go by "NofFilters"). The file is replaced through a temporary file in
// the same folder; EInOutError when it cannot be written.
void WriteUserFilters();

// ---- Time and date stamps of a data record -----------------------------------------------------

// The current time (of the process-wide clock) as digits of the user's long time format: 14:05:09
// gives "140509".
String6 TimeStamp6();
// The current date as "ddmmyy": 14 December 2026 gives "141226".
String6 DateStamp6();
// The same rules for a given moment (and locale, for the time).
QString TimeStampText(const QTime& time, const QLocale& locale);
QString DateStampText(const QDate& date);

// ---- Light sources -------------------------------------------------------------------------------

// Codes 0..11 (the record's `bLightSource`, the sequence's and the configuration record's light
// sources), each with its name and its letter for the controller's stimulation command "OS" ("?":
// a source that the command cannot drive).
constexpr int kLightSources = 12;
inline constexpr std::array<const char*, kLightSources> LightSourceNames = {
    "None",           "Halogen",     "IR LEDs",      "Cal. LED", "Blue LEDs", "Bleaching light",
    "SG Green laser", "SG IR laser", "Violet laser", "Ext. 1",   "Ext. 2",    "Green LEDs"};
inline constexpr std::array<const char*, kLightSources> LightSourceLetters = {
    "N", "?", "I", "?", "B", "?", "?", "?", "S", "1", "2", "E"};
// The name and letter of a code; empty text for a code outside 0..11.
QString LightSourceName(int code);
QString LightSourceLetter(int code);

// Light-source lists: a name table and a code table of equal length.
// The measurement list (`TTL_LightSource`).
inline constexpr std::array<const char*, 9> TLLightSourceNames = {
    "None",   "Blue LEDs", "IR LEDs",      "Green LEDs",     "Violet laser",
    "Ext. 1", "Ext. 2",    "Halogen lamp", "Calibration LED"};
inline constexpr std::array<int, 9> TLLightSourceCodes = {0, 4, 2, 11, 8, 9, 10, 1, 3};
// The head list (system options and valid-combination windows).
inline constexpr std::array<const char*, 10> HeadLightSourceNames = {
    "None",   "Blue LEDs", "IR LEDs",        "Green LEDs",  "Violet laser",
    "Ext. 1", "Ext. 2",    "SG Green laser", "SG IR laser", "Calibration LED"};
inline constexpr std::array<int, 10> HeadLightSourceCodes = {0, 4, 2, 11, 8, 9, 10, 6, 7, 3};
// The pulsed list (`POSL_LightSource`).
inline constexpr std::array<const char*, 6> POSLLightSourceNames = {
    "None", "Blue LEDs", "IR LEDs", "Green LEDs", "Ext. 1", "Ext. 2"};
inline constexpr std::array<int, 6> POSLLightSourceCodes = {0, 4, 2, 11, 9, 10};
// The LED list (names only).
inline constexpr std::array<const char*, 4> LEDNames = {"None", "Blue LEDs", "IR LEDs",
                                                        "Green LEDs"};

// ---- Other vocabulary tables, indexed by the stored code ----------------------------------------

// Luminescence types (`bLType`, field 8).
inline constexpr std::array<const char*, 14> LTypeNames = {
    "TL",        "OSL",        "IRSL",       "Mono - IR", "Mono - Vis", "TOL", "TR Pulsed OSL",
    "Ramped IR", "Ramped OSL", "User Def.",  "Pulsed OSL", "SG OSL",    "RL",  "XRF"};
// Bleach units (`bBl_Unit`, field 33).
inline constexpr std::array<const char*, 5> BlUnitNames = {"Seconds", "Minutes", "Hours", "mJ",
                                                           "J"};
// Irradiation units (no field of the record).
inline constexpr std::array<const char*, 3> IrrUnitNames = {"Seconds", "Gy", "rads"};
// Irradiation types (`bIRR_Type`, field 30).
inline constexpr std::array<const char*, 5> IrrTypeNames = {"beta", "alpha", "gamma", "X-ray",
                                                            "el.tmp.beta"};
// Data types (`bDType`, field 5).
inline constexpr std::array<const char*, 8> DTypeNames = {
    "Natural",      "Natural+Dose",      "Bleach", "Bleach+Dose",
    "Nat.(Bleach)", "Nat.+Dose(Bleach)", "Dose",   "Background"};

// The entries of a table as texts.
template <size_t N>
QStringList TableTexts(const std::array<const char*, N>& table) {
  QStringList texts;
  texts.reserve(qsizetype(N));
  for (const char* s : table) texts << QString::fromLatin1(s);
  return texts;
}
