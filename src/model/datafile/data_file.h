#pragma once
// `TDataFile`: one luminescence data file in memory as a list of records (header and counts),
// with a current record, the ROI blocks of a version-8 trailer, writing in a chosen version and
// appending the records not yet in the file. Every record added gets a check value (`Digest`).
//
// Reading by extension (letter case ignored): ".binx" and ".BIN" are record files (versions 3 to 8,
// mixed in one file, a version-8 ROI trailer at the end); ".DAT" and ".DSU" the fixed-size import
// formats 0 to 2; ".TL" the 1086-byte TL records.
//
// A damaged file never costs what was read before the damage: a record whose version, length,
// point count or ROI count is impossible, or that runs past the end of the file, stops the read
// with a message and every record before it stays. A record file is read through one buffer
// that slides forward, each record decoded in place from it with its counts allocated once.
// Writes go to a temporary file in the same folder that is renamed over the old one (through
// `TSafeFile`), after every record has been checked against the version asked for, so a refused
// or failed save leaves the old file as it was; a failed append is cut back to the file's old size.
//
// An append reads only the end of the file: the object keeps what its last read, save or append
// left there (the file's size, where its last record starts and that record's bytes) and checks
// it first; records another program appended in between are followed. A file whose end is not the
// one remembered (shorter, its last record changed, saved again by another program), one it knows
// nothing of (another name, a read that stopped at damage) and one that ends in an ROI trailer (the
// new records go before the trailer, so it is written anew anyway) are read whole: a valid data
// file takes the records, and the records of the list it no longer holds (cut away or changed by
// another program) count as not in the file (`LostRecords`); a file that is gone is made anew (and
// `AppendNote` says so); only a file that is not a valid data file is refused, with the reason.
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "model/datafile/file_record.h"

// The progress gauge a caller may give for reading (a progress bar of a window).
class TDataFileGauge {
public:
  virtual ~TDataFileGauge() = default;
  virtual void SetRange(qint64 min, qint64 max) = 0;
  virtual void SetPosition(qint64 position) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool visible) = 0;
};

// One record of the list.
struct TDataRecord {
  TFileRecord Header;  // `unVersion`, `nLength` and `nPrevious` as in the file it came from
  std::vector<int32_t> Data;
  int32_t lpMax = 0;
  int32_t lpMin = std::numeric_limits<int32_t>::max();
  bool bInFile = false;     // already in the file (read from it, saved or appended)
  bool bKeptElsewhere = false;  // kept in another file instead (a rescue file): appends leave it out
  qint64 nFileLength = 0;   // its length in that file
};

// The digest's 32-bit key, shared with the programs that check digests. A setting: the
// environment variable HELMDECK_DIGEST_KEY (decimal, or hexadecimal with "0x") when it is set,
// else `kDefaultDigestKey`; `SetDigestKey` changes it for the process.
constexpr uint32_t kDefaultDigestKey = 0x48444B31u;  // the bytes "1KDH" in file order
uint32_t DigestKey();
void SetDigestKey(uint32_t key);
// Where the digest's random seed (0..65534) comes from; empty: the process's random generator.
using TDigestSeedSource = std::function<uint16_t()>;
void SetDigestSeedSource(TDigestSeedSource source);

// Where a record file's chain of records ends (what an append looks for).
struct TDataChainEnd {
  qint64 nEnd = 0;         // byte after the last record (the trailer's start when there is one)
  qint64 nLastLength = 0;  // length of the last record, 0 when there is none
  bool bTrailer = false;
  QString sError;          // why the chain breaks before the end of the file
};

class TDataFile {
public:
  // Reads the file at once (`bFileOpenedOK` tells whether it could be opened). A file that does
  // not exist is created empty.
  explicit TDataFile(const QString& FileName, TDataFileGauge* Gauge = nullptr);
  ~TDataFile();
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;

  // Replaces the lists by what the file holds; false when it could not be opened (or has an
  // extension that names no data file).
  bool ReadFile();

  // Makes record `index` current (its header copied into `frCurent`, its counts `lstData`) and
  // gives the index; -1 and no current record for an index outside the list.
  int RecRead(int index);
  // Count `index` of the current record; 0 (and no change) outside its counts.
  int32_t GetData(int index) const;
  void SetData(int index, int32_t value);
  QString ReadDField(int number) const;
  bool WriteDfield(int number, const QString& text);
  // Stores `frCurent` into the current record (nothing without one).
  void RecWriteHeader();
  void RecWriteDefault() { RecWriteHeader(); }
  // Stores `frCurent` and replaces the counts by the first `nNPoints` entries of `list` (fewer
  // when the list is shorter; `nNPoints` then tells how many there are).
  void RecWriteList(const std::vector<int32_t>& list);
  // Appends a record (its `nPrevious` the length of the last record, its digest over `counts`).
  void RecAdd(const TFileRecord& header, const std::vector<int32_t>& counts);
  // Appends a record of `n` zero counts with the default header and makes it current.
  void RecNew(int n);
  static void RecHeaderInit(TFileRecord& header);
  void RecDel(int index);
  bool RecMove(int currentIndex, int newIndex);
  static void AddList(std::vector<int32_t>& list, int32_t count) { list.push_back(count); }
  // "OSL (3, 2, 17/25, 2)": type, run, set, position, grain and curve number.
  QString GetRecHeader(int index) const;
  TROI GetROI(int index) const;
  int GetNoofROIsForPosition(int position) const;

  // Writes every record in version `version` (1: ".DAT" format 1; 3, 4: ".BIN"; 5, 7, 8: ".binx";
  // 6 and above 8: the version-8 layout) under `FileName` with the extension of that version.
  // False, with an error message and the old file untouched, when a record does not fit the
  // version, the version has no writer (0, 2) or the file cannot be written.
  bool SaveFile(const QString& FileName, int version);
  // Appends the records not yet in the file (version 7 headers for `version` 7, version 8 for any
  // other), except those kept elsewhere. A file ending in an ROI trailer keeps it after the new
  // records. False, with an error message and the file as it was, when the file is not a valid
  // data file or cannot be written.
  bool AppendUnwrittenRecords(const QString& FileName, int version);
  // Checks that the file holds the records the list counts as in it (as an append does before it
  // writes); those it does not hold count as not in it from then on (`LostRecords`). Empty when
  // the file could be checked (a file that is gone holds none), else why not.
  QString CheckRecordsInFile(const QString& FileName);
  // The records (indexes) that the last append or check found the file no longer holds.
  const std::vector<int>& LostRecords() const { return nLost; }
  // What the last append or check found and did besides (the file was gone and made anew; records
  // it no longer holds); empty when nothing.
  QString AppendNote() const { return sAppendNote; }
  // `frCurent` as a version-7 header.
  void CastToHeader7(TFileRecord& header7) const;
  static uint32_t CalcDigest(const std::vector<int32_t>& counts);
  static uint32_t GenerateProtCode(const TFileRecord& header);

  int nNoofRecords() const { return int(lstFile.size()); }
  int nNoOfROIs() const { return int(lstROI.size()); }
  int nCurentRec() const { return npCurentRec; }
  int32_t MinData() const { return lpMinData; }
  int32_t MaxData() const { return lpMaxData; }
  // The record at `index` (nullptr outside the list).
  const TDataRecord* Record(int index) const;

  // State, as the runner reads it.
  int npRecsWritten = 0;
  int npCurentRec = -1;
  int32_t lpMinData = 0;
  int32_t lpMaxData = 0;
  QString sDataName;
  TFileRecord frCurent;
  std::vector<int32_t>* lstData = nullptr;  // the current record's counts, not a copy
  int nFFVersion = 0;
  bool bFileOpenedOK = false;

private:
  void Clear();
  void ReadRecords(class QFile& file);
  void ReadFixed(class QFile& file);
  void ReadTL(class QFile& file);
  void DropCurrent();
  void TrackMinMax(TDataRecord& rec, const int32_t* counts, size_t n);

  // What the last read, save or append left in a record file.
  struct TFileEnd {
    QString sPath;          // absolute; empty: nothing known
    qint64 nSize = 0;       // the file's size then
    qint64 nLastPos = -1;   // where its last record starts, -1 without records
    QByteArray Last;        // that record's bytes
    bool bTrailer = false;  // an ROI trailer follows the records
  };
  static QString Absolute(const QString& path);
  // Where the file's records end, after the remembered end was checked or the file read whole
  // (records it no longer holds marked, `nLost`). False (why in `why`) for a file that is not a
  // valid data file or cannot be read.
  bool FindFileEnd(const QString& FileName, TDataChainEnd& chain, qint64& oldSize, QString& why);
  bool ReadBack(const QString& FileName, TDataChainEnd& chain, qint64& oldSize, QString& why);
  std::vector<int> nLost;
  QString sAppendNote;
  bool bGone = false;  // the last append or check found no file at the name

  TDataFileGauge* pGauge = nullptr;
  TFileEnd End;
  // Every record before this index is in the file (the list is walked from here for an append).
  size_t nFirstUnwritten = 0;
  std::vector<std::unique_ptr<TDataRecord>> lstFile;
  TDataRecord* ptrFile = nullptr;
  std::vector<TROI> lstROI;
};
