#pragma once
// The reader's configuration record "Tovix.cfg": one 2,514-byte little-endian record, packed, no
// header. The sibling sequence program creates and maintains the file; this program reads it once
// at start-up into `Config` and writes it back only through the dead-time save.
//
// `TConfigRecord` IS the file image: every field is a little-endian wrapper made of bytes, so the
// structure has no padding, its size is exactly the record's and every field sits at its file
// offset (checked below at compile time). Bytes that nothing changes (reserved bytes, characters
// behind a string's length, unused combination entries) survive a load and save byte for byte.
//
//   Config.nComPort = 3;                  int port = Config.nComPort;
//   float dt = Config.fDeadTime[1];       // arrays keep the record's index ranges ([1..3] here)
//   QString s = Config.sDetName[2];       // strings in the 8-bit code page, clamped to capacity
//   Config.BetaCal[0].fDoseRate = 0.1f;
#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "platform/cp1252.h"

// A little-endian number of type T stored in sizeof(T) bytes (alignment 1).
template <class T>
struct TLE {
  static_assert(std::is_arithmetic_v<T>);
  uint8_t b[sizeof(T)];

  T Get() const {
    std::conditional_t<sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t,
            std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>> u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= decltype(u)(decltype(u)(b[i]) << (8 * i));
    T v;
    std::memcpy(&v, &u, sizeof(T));
    return v;
  }
  void Set(T v) {
    std::conditional_t<sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t,
            std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>> u;
    std::memcpy(&u, &v, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(u >> (8 * i));
  }
  operator T() const { return Get(); }
  TLE& operator=(T v) { Set(v); return *this; }
  TLE& operator+=(T v) { Set(T(Get() + v)); return *this; }
  TLE& operator-=(T v) { Set(T(Get() - v)); return *this; }
};

// A Boolean byte: 0 false, any other value true; written as 1.
struct TBool8 {
  uint8_t b;
  operator bool() const { return b != 0; }
  TBool8& operator=(bool v) { b = v ? 1 : 0; return *this; }
};

// String[N]: a length byte and N characters in the 8-bit code page. A length above N is read no
// further than N. Assigning writes the length and the characters; the bytes behind stay.
template <int N>
struct TShortStr {
  uint8_t len;
  char data[N];

  int Length() const { return len > N ? N : len; }
  QString Get() const { return FromAnsi(data, Length()); }
  void Set(const QString& s) {
    QByteArray a = ToAnsi(s).left(N);
    len = uint8_t(a.size());
    std::memcpy(data, a.constData(), size_t(a.size()));
  }
  operator QString() const { return Get(); }
  TShortStr& operator=(const QString& s) { Set(s); return *this; }
  static constexpr int Capacity = N;
};

// array [Lo..Hi] of T; an index outside the range throws std::out_of_range.
template <class T, int Lo, int Hi>
struct TArr {
  T e[Hi - Lo + 1];
  T& operator[](int i) { return e[Index(i)]; }
  const T& operator[](int i) const { return e[Index(i)]; }
  static constexpr int Low = Lo;
  static constexpr int High = Hi;
  static constexpr int Count = Hi - Lo + 1;

private:
  static int Index(int i) {
    if (i < Lo || i > Hi) throw std::out_of_range("configuration record: array index out of range");
    return i - Lo;
  }
};

using TByte = uint8_t;
using TShortint = TLE<int8_t>;
using TWord = TLE<uint16_t>;
using TSmallint = TLE<int16_t>;
using TInt32 = TLE<int32_t>;
using TSingle = TLE<float>;
using TDouble = TLE<double>;

// One calibration of an irradiator source (88 bytes). Missing when fDoseRate or dtCalDate is 0.
struct TIrrCalibration {
  TSingle fDoseRate;      // 0  dose rate at the calibration date
  TSingle fDoseRateErr;   // 4  its error
  TDouble dtCalDate;      // 8  calibration date (days since 1899-12-30, fraction = time of day)
  TShortStr<71> sCalText; // 16 description, shown as "Cal.: %s"

  bool Missing() const { return float(fDoseRate) == 0.0f || double(dtCalDate) == 0.0; }
};

// One allowed light source / filter / detector combination (7 bytes); -1 means any value.
struct TValidComb {
  TShortint nLightSource;  // 0
  TSmallint snFlt1ID;      // 1
  TSmallint snFlt2ID;      // 3
  TShortint nDetID;        // 5
  TBool8 bChecked;         // 6 confirmed as safe by the user
};

constexpr int kConfigRecordSize = 2514;

struct TConfigRecord {
  TByte nComPort;                         // 0    COM port 1..8
  TInt32 nMaxTemp;                        // 1    500, 600 or 700 degrees C
  TInt32 nCarouselTiming;                 // 5    tenths of a second
  TInt32 nBaudRate;                       // 9    57600 or 9600
  TInt32 nSystemType;                     // 13   0 Quenta, 2 Quenta at 9600, 1 older system
  TBool8 bSingleGrain;                    // 17
  TBool8 bPulsing;                        // 18
  TByte nPhotonTimer;                     // 19   0 none, 1 MCS, 2 TimeHarp
  TBool8 bRL;                             // 20
  TBool8 bRLHeater;                       // 21
  TBool8 bXRF;                            // 22
  TBool8 bCamera;                         // 23
  TByte nHeadType;                        // 24   0 classic, 1 automated
  TBool8 bDetChanger;                     // 25
  TBool8 bFltChanger;                     // 26
  TBool8 bEMCCD;                          // 27
  TBool8 bSpectrometer;                   // 28
  TByte Reserved29[6];                    // 29   preserved
  TBool8 bBlueDisabled;                   // 35
  TBool8 bDTCorrection;                   // 36
  TArr<TSingle, 1, 3> fDeadTime;          // 37   seconds, detection units 1..3
  TArr<TIrrCalibration, 0, 9> BetaCal;    // 49
  TByte nBetaCal;                         // 929  0..9, 255 none
  TArr<TIrrCalibration, 0, 9> AlphaCal;   // 930
  TByte nAlphaCal;                        // 1810 0..9, 255 none
  TArr<TByte, 1, 3> nDetID;               // 1811
  TArr<TShortStr<25>, 1, 3> sDetName;     // 1814
  TArr<TSingle, 1, 3> fDetExNoiseF;       // 1892
  TArr<TWord, 1, 4> unFlt1ID;             // 1904 lower filter changer
  TArr<TShortStr<25>, 1, 4> sFlt1Name;    // 1912
  TArr<TWord, 1, 4> unFlt2ID;             // 2016 upper filter changer
  TArr<TShortStr<25>, 1, 4> sFlt2Name;    // 2024
  TArr<TBool8, 0, 29> bLSInstalled;       // 2128 by light-source code
  TByte nValidComb;                       // 2158 entries in use, 0..50
  TArr<TValidComb, 1, 50> ValidComb;      // 2159
  TByte nSafeFlt1Pos;                     // 2509 1..4, 0 not set
  TByte nSafeFlt2Pos;                     // 2510
  TByte Reserved2511;                     // 2511
  TByte Reserved2512;                     // 2512 preserved
  TBool8 bCoolerOnAtStart;                // 2513

  TConfigRecord() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  // The record's bytes, exactly as in the file.
  const uint8_t* Raw() const { return reinterpret_cast<const uint8_t*>(this); }
  uint8_t* Raw() { return reinterpret_cast<uint8_t*>(this); }
  QByteArray Image() const { return QByteArray(reinterpret_cast<const char*>(this), kConfigRecordSize); }
  // Takes the first 2,514 bytes; false (and nothing changed) when fewer are given.
  bool SetImage(const QByteArray& bytes);
};

static_assert(std::is_standard_layout_v<TConfigRecord>);
static_assert(std::is_trivially_copyable_v<TConfigRecord>);
static_assert(alignof(TConfigRecord) == 1);
static_assert(sizeof(TIrrCalibration) == 88);
static_assert(sizeof(TValidComb) == 7);
static_assert(sizeof(TConfigRecord) == kConfigRecordSize, "the configuration record is 2,514 bytes");
static_assert(offsetof(TIrrCalibration, sCalText) == 16);
static_assert(offsetof(TValidComb, bChecked) == 6);
static_assert(offsetof(TConfigRecord, nMaxTemp) == 1);
static_assert(offsetof(TConfigRecord, nSystemType) == 13);
static_assert(offsetof(TConfigRecord, bSingleGrain) == 17);
static_assert(offsetof(TConfigRecord, bSpectrometer) == 28);
static_assert(offsetof(TConfigRecord, bBlueDisabled) == 35);
static_assert(offsetof(TConfigRecord, fDeadTime) == 37);
static_assert(offsetof(TConfigRecord, BetaCal) == 49);
static_assert(offsetof(TConfigRecord, nBetaCal) == 929);
static_assert(offsetof(TConfigRecord, AlphaCal) == 930);
static_assert(offsetof(TConfigRecord, nAlphaCal) == 1810);
static_assert(offsetof(TConfigRecord, nDetID) == 1811);
static_assert(offsetof(TConfigRecord, sDetName) == 1814);
static_assert(offsetof(TConfigRecord, fDetExNoiseF) == 1892);
static_assert(offsetof(TConfigRecord, unFlt1ID) == 1904);
static_assert(offsetof(TConfigRecord, sFlt1Name) == 1912);
static_assert(offsetof(TConfigRecord, unFlt2ID) == 2016);
static_assert(offsetof(TConfigRecord, sFlt2Name) == 2024);
static_assert(offsetof(TConfigRecord, bLSInstalled) == 2128);
static_assert(offsetof(TConfigRecord, nValidComb) == 2158);
static_assert(offsetof(TConfigRecord, ValidComb) == 2159);
static_assert(offsetof(TConfigRecord, nSafeFlt1Pos) == 2509);
static_assert(offsetof(TConfigRecord, bCoolerOnAtStart) == 2513);

// The one configuration record of the program, filled at start-up.
extern TConfigRecord Config;

// The file's name and the text shown at start-up when it is missing (a blank first; the line
// feed comes before the carriage return).
inline const char* const kConfigFileName = "Tovix.cfg";
inline const char* const kConfigMissingText = " \"Tovix.cfg\" file does not exist\n\rRun Runwright to create cfg-file";

// <machine-wide application data>/Velmar/Tovix.cfg; EFolderError (platform/folders.h) when the
// folder is not set.
QString ConfigPath();

enum class TConfigLoad { clOk, clMissing, clShort, clUnreadable };

// Reads the first record of the file into `record`. On failure `record` is unchanged and
// `*error` (when given) holds the message: kConfigMissingText for a missing file, a sentence
// naming the file and the reason otherwise.
TConfigLoad LoadConfigRecord(const QString& path, TConfigRecord& record, QString* error = nullptr);

// Writes the record to a temporary file beside `path`, flushes it and renames it over `path`.
// On failure the old file is left as it was, false is returned and `*error` says why.
bool SaveConfigRecord(const QString& path, const TConfigRecord& record, QString* error = nullptr);
