#include "model/datafile/data_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "model/datafile/record_fields.h"
#include "platform/bounded_read.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"
#include "platform/system_error.h"

namespace {

// The key from HELMDECK_DIGEST_KEY (decimal, or hexadecimal with "0x"), else the default.
uint32_t KeyFromEnvironment() {
  const QByteArray text = qgetenv("HELMDECK_DIGEST_KEY").trimmed();
  if (text.isEmpty()) return kDefaultDigestKey;
  bool ok = false;
  const qulonglong v = text.toULongLong(&ok, 0);
  if (!ok || v > 0xFFFFFFFFull) {
    std::fprintf(stderr, "HELMDECK_DIGEST_KEY \"%s\" is no 32-bit number; the default key is used\n",
                 text.constData());
    return kDefaultDigestKey;
  }
  return uint32_t(v);
}

uint32_t& DigestKeyRef() {
  static uint32_t key = KeyFromEnvironment();
  return key;
}

TDigestSeedSource gSeedSource;

constexpr int kHeader8 = 507;
constexpr int kDatChannels = 250;
constexpr int kTLSize = 1086;

const QString kReadAborted = QStringLiteral("File read aborted due to exception message = ");

QString OpenFailedText(const QString& path) {
  return QStringLiteral(
             "Unable to open \"%1\". Check whether this file is \"Read Only\" or in use by another program")
      .arg(QFileInfo(path).fileName());
}

// Counts as 32-bit little-endian values.
void LoadCounts(const uint8_t* in, int32_t* out, size_t n) {
  if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
    if (n) std::memcpy(out, in, n * 4);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = qFromLittleEndian<qint32>(in + 4 * i);
  }
}

// Counts as 32-bit little-endian values at `in`, their largest and smallest value folded into
// `hi` and `lo`, and (when `out` is given) copied there, in one pass.
void ScanCounts(const uint8_t* in, int32_t* out, size_t n, int32_t& hi, int32_t& lo) {
  size_t i = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // Eight counts at a time in two lanes of four (SSE2 has no 32-bit max: compare and select).
  if (n >= 8) {
    __m128i h0 = _mm_set1_epi32(hi), l0 = _mm_set1_epi32(lo), h1 = h0, l1 = l0;
    const auto step = [](__m128i c, __m128i& h, __m128i& l) {
      const __m128i gt = _mm_cmpgt_epi32(c, h);
      h = _mm_or_si128(_mm_and_si128(gt, c), _mm_andnot_si128(gt, h));
      const __m128i lt = _mm_cmplt_epi32(c, l);
      l = _mm_or_si128(_mm_and_si128(lt, c), _mm_andnot_si128(lt, l));
    };
    for (; i + 8 <= n; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i + 16));
      if (out) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), b);
      }
      step(a, h0, l0);
      step(b, h1, l1);
    }
    alignas(16) int32_t hs[8], ls[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(hs), h0);
    _mm_store_si128(reinterpret_cast<__m128i*>(hs + 4), h1);
    _mm_store_si128(reinterpret_cast<__m128i*>(ls), l0);
    _mm_store_si128(reinterpret_cast<__m128i*>(ls + 4), l1);
    for (int j = 0; j < 8; ++j) {
      hi = std::max(hi, hs[j]);
      lo = std::min(lo, ls[j]);
    }
  }
#endif
  for (; i < n; ++i) {
    const int32_t c = qFromLittleEndian<qint32>(in + 4 * i);
    if (out) out[i] = c;
    hi = std::max(hi, c);
    lo = std::min(lo, c);
  }
}

void AppendCounts(QByteArray& out, const int32_t* counts, size_t n) {
  const qsizetype at = out.size();
  out.resize(at + qsizetype(n) * 4);
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data()) + at;
  if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
    if (n) std::memcpy(p, counts, n * 4);
  } else {
    for (size_t i = 0; i < n; ++i) qToLittleEndian<qint32>(counts[i], p + 4 * i);
  }
}

// A record file read one record at a time: where each record lies and why it cannot be read.
struct TRecordSpan {
  int nVersion = 0;
  qint64 nPos = 0;
  qint64 nLength = 0;      // by the header's length field
  qint64 nCountsPos = 0;
  int32_t nPoints = 0;     // counts, or ROI blocks of a trailer
  bool bTrailer = false;
  TFileRecord Header;
};

// The bytes of a file seen through one buffer that slides forward: records are decoded in place
// from it, so a file is read in large blocks whatever the size of its records.
class TFileWindow {
public:
  static constexpr qint64 kCapacity = 1 << 20;

  TFileWindow(int fd, qint64 size) : nFd(fd), nSize(size), Buffer(new uint8_t[size_t(kCapacity)]) {
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  }

  // `n` bytes at `pos` (n at most kCapacity), nullptr when the file cannot give them.
  const uint8_t* At(qint64 pos, qint64 n) {
    if (pos < nBufPos || pos + n > nBufPos + nBufLen) {
      if (n > kCapacity || !Fill(pos)) return nullptr;
      if (n > nBufLen) return nullptr;
    }
    return Buffer.get() + (pos - nBufPos);
  }

  // Any number of bytes at `pos` into `out`: what the buffer holds, the rest read straight into
  // `out` (the counts of a huge record never pass through the buffer).
  bool ReadInto(qint64 pos, void* out, qint64 n) {
    uint8_t* dst = static_cast<uint8_t*>(out);
    if (n <= kCapacity) {
      const uint8_t* p = At(pos, n);
      if (!p) return false;
      if (n > 0) std::memcpy(dst, p, size_t(n));
      return true;
    }
    if (pos >= nBufPos && pos < nBufPos + nBufLen) {
      const qint64 have = nBufPos + nBufLen - pos;
      std::memcpy(dst, Buffer.get() + (pos - nBufPos), size_t(have));
      dst += have;
      pos += have;
      n -= have;
    }
    while (n > 0) {
      const ssize_t got = ::pread(nFd, dst, size_t(n), off_t(pos));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      dst += got;
      pos += got;
      n -= got;
    }
    return true;
  }

private:
  bool Fill(qint64 pos) {
    nBufPos = pos;
    nBufLen = 0;
    const qint64 want = std::min(kCapacity, nSize - pos);
    while (nBufLen < want) {
      const ssize_t got = ::pread(nFd, Buffer.get() + nBufLen, size_t(want - nBufLen), off_t(pos + nBufLen));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      nBufLen += got;
    }
    return nBufLen > 0;
  }

  int nFd;
  qint64 nSize;
  std::unique_ptr<uint8_t[]> Buffer;
  qint64 nBufPos = 0, nBufLen = 0;
};

class TRecordScanner {
public:
  explicit TRecordScanner(QFile& file) : nSize(file.size()), Window(file.handle(), nSize) {}

  qint64 Size() const { return nSize; }

  // Reads the header at `pos` and checks it; an empty text when it can be read, else why not.
  QString Next(qint64 pos, int index, TRecordSpan& span) {
    span.nVersion = 0;
    span.nPos = pos;
    span.nLength = span.nCountsPos = 0;
    span.nPoints = 0;
    span.bTrailer = false;
    const auto where = [&] { return QStringLiteral("record %1 at byte %2: ").arg(index + 1).arg(pos); };
    if (nSize - pos < 2) return where() + QStringLiteral("the file ends inside the record's version");
    const uint8_t* hdr = Window.At(pos, 2);
    if (!hdr) return where() + QStringLiteral("the file cannot be read");
    const int v = qFromLittleEndian<quint16>(hdr);
    span.nVersion = v;
    if (v < 3) return where() + QStringLiteral("version %1 is not a data record version").arg(v);
    const int hsize = v > 8 ? kHeader8 : HeaderSize(v);
    if (nSize - pos < hsize)
      return where() + QStringLiteral("the file ends inside the version %1 header").arg(v);
    hdr = Window.At(pos, hsize);
    if (!hdr) return where() + QStringLiteral("the file cannot be read");
    DecodeHeader(hdr, v > 8 ? 8 : v, span.Header);
    span.Header.unVersion = uint16_t(v);
    const int32_t n = span.Header.nNPoints;
    span.nPoints = n;
    if (v == 8 && (span.Header.bRecType & 0x80)) {
      span.bTrailer = true;
      if (n < 0) return where() + QStringLiteral("ROI count %1 is impossible").arg(n);
      if (qint64(n) * kROISize > nSize - pos - hsize)
        return where() + QStringLiteral("%1 ROI blocks run past the end of the file").arg(n);
      span.nCountsPos = pos + hsize;
      span.nLength = hsize + qint64(n) * kROISize;
      return QString();
    }
    if (n < 0) return where() + QStringLiteral("point count %1 is impossible").arg(n);
    const qint64 len = span.Header.nLength;
    const qint64 need = hsize + 4 * qint64(n);
    if (len < need)
      return where() + QStringLiteral("length %1 is too short for %2 points (%3 bytes)").arg(len).arg(n).arg(need);
    if (len > nSize - pos)
      return where() + QStringLiteral("length %1 runs past the end of the file").arg(len);
    span.nLength = len;
    span.nCountsPos = v > 8 ? pos + len - 4 * qint64(n) : pos + hsize;
    return QString();
  }

  bool ReadAt(qint64 pos, void* out, qint64 n) { return n <= 0 || Window.ReadInto(pos, out, n); }

  // The `n` counts at `pos` as 32-bit little-endian values into `out`, their largest and
  // smallest value folded into `hi` and `lo`.
  bool ReadCounts(qint64 pos, int32_t* out, size_t n, int32_t& hi, int32_t& lo) {
    const qint64 bytes = 4 * qint64(n);
    if (bytes <= TFileWindow::kCapacity) {
      const uint8_t* p = Window.At(pos, bytes);
      if (!p) return false;
      ScanCounts(p, out, n, hi, lo);
      return true;
    }
    if (!Window.ReadInto(pos, out, bytes)) return false;
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
      for (size_t i = 0; i < n; ++i) out[i] = qFromLittleEndian(out[i]);
    ScanCounts(reinterpret_cast<const uint8_t*>(out), nullptr, n, hi, lo);
    return true;
  }

private:
  qint64 nSize;
  TFileWindow Window;
};

using TChainEnd = TDataChainEnd;

// The chain from `from` (a record's start) on; `index` numbers the first record there in messages.
TChainEnd ScanChain(QFile& f, qint64 from = 0, int index = 0) {
  TChainEnd end;
  TRecordScanner scan(f);
  TRecordSpan span;
  qint64 pos = from;
  for (int i = index; pos < scan.Size(); ++i) {
    const QString err = scan.Next(pos, i, span);
    if (!err.isEmpty()) {
      end.sError = err;
      break;
    }
    if (span.bTrailer) {
      end.bTrailer = true;
      break;
    }
    end.nLastLength = span.nLength;
    pos += span.nLength;
  }
  end.nEnd = pos;
  return end;
}

// The file name with the extension of a written version.
QString WithExtension(const QString& name, const QString& ext) {
  const QFileInfo fi(name);
  const QString suffix = fi.suffix();
  QString base = name;
  if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
  return base + ext;
}

// The layout a version is written in; 0 for a version without a writer.
int WriteLayout(int version) {
  if (version == 1 || version == 3 || version == 4 || version == 5 || version == 7 || version == 8)
    return version;
  if (version == 6 || version > 8) return 8;
  return 0;
}

// Format-1 code and value of a luminescence type.
void Format1Code(const TFileRecord& h, int& code, double& value) {
  switch (h.bLType) {
    case 0: code = 1; value = h.fHigh; break;
    case 1: code = 6; value = 10.0 * h.fHigh; break;
    case 2: code = 2; value = 10.0 * h.fHigh; break;
    case 3: code = 8; value = h.fHigh; break;
    case 4: code = 7; value = h.fHigh; break;
    default: code = 0; value = 0; break;
  }
}

// Whether the value, rounded as it is stored (halves to even), fits 16 bits: 32767.5 rounds to
// 32768 and does not, -32768.5 rounds to -32768 and does.
bool FitsInt16(double v) {
  if (!std::isfinite(v) || v < -40000.0 || v > 40000.0) return false;
  const int64_t r = Round(v);
  return r >= -32768 && r <= 32767;
}

constexpr int kDatRecord = 2095;

// A format-1 record into `b` (kDatRecord bytes).
void WriteDatRecord(const TDataRecord& rec, uint8_t* b) {
  std::memset(b, 0, kDatRecord);
  const TFileRecord& h = rec.Header;
  b[0] = 78;
  std::memset(b + 1, ' ', 78);
  const QByteArray comment = h.sComment.Bytes().left(78);
  std::memcpy(b + 1, comment.constData(), size_t(comment.size()));
  qToLittleEndian<qint16>(h.snRun, b + 79);
  qToLittleEndian<qint16>(h.snPosition, b + 81);
  int code;
  double value;
  Format1Code(h, code, value);
  qToLittleEndian<qint16>(qint16(code), b + 83);
  qToLittleEndian<qint16>(qint16(Round(value)), b + 85);
  for (size_t i = 0; i < rec.Data.size() && i < size_t(kDatChannels); ++i)
    qToLittleEndian<double>(double(rec.Data[i]), b + 95 + 8 * i);
}

// Round a stored channel value to a count; false when it is none.
bool ChannelCount(double v, int32_t& count) {
  if (!std::isfinite(v) || v < -2147483648.5 || v > 2147483647.5) return false;
  const int64_t r = Round(v);
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) return false;
  count = int32_t(r);
  return true;
}

}  // namespace

uint32_t DigestKey() { return DigestKeyRef(); }
void SetDigestKey(uint32_t key) { DigestKeyRef() = key; }
void SetDigestSeedSource(TDigestSeedSource source) { gSeedSource = std::move(source); }

// ---------------------------------------------------------------------------------------------

TDataFile::TDataFile(const QString& FileName, TDataFileGauge* Gauge) : sDataName(FileName), pGauge(Gauge) {
  bFileOpenedOK = ReadFile();
}

TDataFile::~TDataFile() = default;

void TDataFile::Clear() {
  lstFile.clear();
  lstROI.clear();
  DropCurrent();
  npRecsWritten = 0;
  nFirstUnwritten = 0;
  End = TFileEnd();
}

QString TDataFile::Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

void TDataFile::DropCurrent() {
  npCurentRec = -1;
  ptrFile = nullptr;
  lstData = nullptr;
}

void TDataFile::TrackMinMax(TDataRecord& rec, const int32_t* counts, size_t n) {
  int32_t hi = rec.lpMax, lo = rec.lpMin;
  if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
    ScanCounts(reinterpret_cast<const uint8_t*>(counts), nullptr, n, hi, lo);
  } else {
    for (size_t i = 0; i < n; ++i) {
      hi = std::max(hi, counts[i]);
      lo = std::min(lo, counts[i]);
    }
  }
  rec.lpMax = hi;
  rec.lpMin = lo;
}

const TDataRecord* TDataFile::Record(int index) const {
  if (index < 0 || index >= nNoofRecords()) return nullptr;
  return lstFile[size_t(index)].get();
}

bool TDataFile::ReadFile() {
  Clear();
  const QString ext = QFileInfo(sDataName).suffix().toLower();
  enum { kRecords, kFixed, kTL } kind;
  if (ext == QLatin1String("binx") || ext == QLatin1String("bin"))
    kind = kRecords;
  else if (ext == QLatin1String("dsu") || ext == QLatin1String("dat"))
    kind = kFixed;
  else if (ext == QLatin1String("tl"))
    kind = kTL;
  else
    return false;

  QFile file(sDataName);
  if (!QFileInfo::exists(sDataName)) {
    // A new data file: created empty.
    if (!file.open(QIODevice::WriteOnly)) {
      ShowError(OpenFailedText(sDataName));
      return false;
    }
    file.close();
    // The new name must survive a power cut as the records appended to it later do.
    SyncFolder(QFileInfo(sDataName).absolutePath());
    if (kind == kRecords) End.sPath = Absolute(sDataName);
    return true;
  }
  // Reading needs no write permission: a read-only file is still read. A FIFO or a device in the
  // file's place is refused at once; the records are checked against the file's size as they
  // are mapped, so no size bounds the file.
  QString why;
  switch (OpenFileBounded(file, sDataName, kNoSizeBound, &why)) {
    case TReadFile::rfOk: break;
    case TReadFile::rfNotRegular:
      ShowError(QStringLiteral("Unable to open \"%1\": %2.").arg(sDataName, why));
      return false;
    default:
      ShowError(OpenFailedText(sDataName));
      return false;
  }
  try {
    switch (kind) {
      case kRecords: ReadRecords(file); break;
      case kFixed: ReadFixed(file); break;
      case kTL: ReadTL(file); break;
    }
  } catch (const std::bad_alloc&) {
    ShowMessage(kReadAborted + QStringLiteral("out of memory"));
  }
  file.close();
  // Everything read is in the file (the record reader marks its records as it reads them).
  if (kind != kRecords)
    for (auto& r : lstFile) r->bInFile = true;
  npRecsWritten = nNoofRecords();
  nFirstUnwritten = lstFile.size();
  DropCurrent();
  return true;
}

void TDataFile::ReadRecords(QFile& file) {
  TRecordScanner scan(file);
  const qint64 size = scan.Size();
  bool wasVisible = false;
  if (pGauge) {
    wasVisible = pGauge->Visible();
    pGauge->SetRange(0, size);
    pGauge->SetPosition(0);
    pGauge->SetVisible(true);
  }
  bool newerShown = false;
  std::vector<uint8_t> roiBuf;
  qint64 pos = 0, lastPos = -1, lastLength = 0;
  bool whole = true;  // every byte of the file read as records (and a trailer)
  bool trailer = false;
  TRecordSpan span;
  for (int i = 0; pos < size; ++i) {
    const QString err = scan.Next(pos, i, span);
    if (!err.isEmpty()) {
      ShowMessage(kReadAborted + err);
      whole = false;
      break;
    }
    if (span.nVersion > 8 && !newerShown) {
      newerShown = true;
      ShowMessage(QStringLiteral(
          "The bin file is of a non-supported newer version. Some header information may be lost "));
    }
    if (span.bTrailer) {
      roiBuf.resize(size_t(span.nPoints) * kROISize);
      if (!scan.ReadAt(span.nCountsPos, roiBuf.data(), qint64(roiBuf.size()))) {
        ShowMessage(kReadAborted + QStringLiteral("the ROI blocks cannot be read"));
        whole = false;
        break;
      }
      trailer = true;
      lstROI.resize(size_t(span.nPoints));
      for (int k = 0; k < span.nPoints; ++k) DecodeROI(roiBuf.data() + size_t(k) * kROISize, lstROI[size_t(k)]);
      nFFVersion = 8;
      break;
    }
    auto rec = std::make_unique<TDataRecord>();
    rec->Header = span.Header;
    rec->Data.resize(size_t(span.nPoints));
    if (!scan.ReadCounts(span.nCountsPos, rec->Data.data(), size_t(span.nPoints), rec->lpMax, rec->lpMin)) {
      ShowMessage(kReadAborted + QStringLiteral("record %1 at byte %2: the counts cannot be read").arg(i + 1).arg(pos));
      whole = false;
      break;
    }
    rec->nFileLength = span.nLength;
    rec->bInFile = true;
    lstFile.push_back(std::move(rec));
    nFFVersion = span.nVersion;
    lastPos = pos;
    lastLength = span.nLength;
    pos += span.nLength;
    if (pGauge) pGauge->SetPosition(pos);
  }
  if (pGauge) pGauge->SetVisible(wasVisible);
  // A file read whole: its end is known, so that appends need not read it again.
  if (whole) {
    TFileEnd end;
    end.sPath = Absolute(sDataName);
    end.nSize = size;
    end.bTrailer = trailer;
    if (lastPos >= 0) {
      end.nLastPos = lastPos;
      end.Last.resize(qsizetype(lastLength));
      if (!scan.ReadAt(lastPos, end.Last.data(), lastLength)) end.sPath.clear();
    }
    End = std::move(end);
  }
}

void TDataFile::ReadFixed(QFile& file) {
  const qint64 size = file.size();
  int format, recSize;
  if (size % 2097 == 0) {
    format = 2;
    recSize = 2097;
  } else if (size % 2095 == 0) {
    format = 1;
    recSize = 2095;
  } else if (size % 2016 == 0) {
    format = 0;
    recSize = 2016;
  } else {
    return;  // no record of any format fits
  }
  nFFVersion = format;
  const int dataAt = format == 0 ? 16 : format == 1 ? 95 : 97;
  std::vector<uint8_t> b(static_cast<size_t>(recSize));
  std::vector<int32_t> counts(kDatChannels);
  for (qint64 i = 0; i < size / recSize; ++i) {
    if (file.read(reinterpret_cast<char*>(b.data()), recSize) != recSize) {
      ShowMessage(kReadAborted + QStringLiteral("record %1: the file cannot be read").arg(i + 1));
      return;
    }
    TFileRecord h;
    RecHeaderInit(h);
    h.nNPoints = kDatChannels;
    h.nLength = kHeader8 + 4 * kDatChannels;
    h.snSet = 0;
    h.snSystemID = 0;
    bool ok = true;
    for (int k = 0; k < kDatChannels && ok; ++k)
      ok = ChannelCount(qFromLittleEndian<double>(b.data() + dataAt + 8 * k), counts[size_t(k)]);
    if (!ok) {
      ShowMessage(kReadAborted + QStringLiteral("record %1: a channel value is not a count").arg(i + 1));
      return;
    }
    int code;
    float high;
    if (format == 0) {
      h.snRun = qFromLittleEndian<qint16>(b.data() + 0);
      h.snPosition = qFromLittleEndian<qint16>(b.data() + 2);
      high = qFromLittleEndian<qint16>(b.data() + 6);
      h.fLow = 0;
      switch (b[4]) {
        case 'D': case 'G': case 'L': case 'S': h.bLType = 0; break;
        case 'O': h.bLType = 2; break;
        case 'I': h.bLType = 3; break;
        case 'V': h.bLType = 4; break;
        default: h.bLType = 0; break;
      }
      h.fHigh = high;
    } else {
      h.sComment.SetBytes(QByteArray(reinterpret_cast<const char*>(b.data()), 79));
      h.snRun = qFromLittleEndian<qint16>(b.data() + 79);
      h.snPosition = qFromLittleEndian<qint16>(b.data() + 81);
      code = qFromLittleEndian<qint16>(b.data() + 83);
      if (format == 1) {
        h.fLow = 0;
        high = qFromLittleEndian<qint16>(b.data() + 85);
      } else {
        h.fLow = qFromLittleEndian<qint16>(b.data() + 85);
        high = qFromLittleEndian<qint16>(b.data() + 87);
      }
      h.fHigh = high;
      switch (code) {
        case 1: h.bLType = 0; break;
        case 2: h.bLType = 2; h.fHigh = high / 10; break;
        case 5:
        case 6: h.bLType = 1; h.fHigh = high / 10; break;
        case 7: h.bLType = 4; break;
        case 8: h.bLType = 3; break;
        default: h.bLType = 0; break;
      }
    }
    RecAdd(h, counts);
  }
}

void TDataFile::ReadTL(QFile& file) {
  const qint64 size = file.size();
  nFFVersion = 2;
  if (size % kTLSize != 0) {
    ShowError(QStringLiteral("TL file appears to be the wrong length"));
    return;
  }
  uint8_t b[kTLSize];
  uint8_t lastType = 0;
  for (qint64 i = 0; i < size / kTLSize; ++i) {
    if (file.read(reinterpret_cast<char*>(b), kTLSize) != kTLSize) {
      ShowMessage(kReadAborted + QStringLiteral("record %1: the file cannot be read").arg(i + 1));
      return;
    }
    const int n = qFromLittleEndian<qint16>(b + 1002);
    if (n < 0 || n > 250) {
      ShowMessage(kReadAborted + QStringLiteral("record %1: channel count %2 is impossible").arg(i + 1).arg(n));
      return;
    }
    TFileRecord h;
    RecHeaderInit(h);
    h.nNPoints = n;
    h.nLength = kHeader8 + 4 * n;
    std::vector<int32_t> counts(static_cast<size_t>(n));
    LoadCounts(b, counts.data(), size_t(n));
    h.snRun = 1;
    h.snSet = 0;
    h.snPosition = qFromLittleEndian<qint16>(b + 1000);
    h.fLow = qFromLittleEndian<float>(b + 1004);
    h.fHigh = qFromLittleEndian<float>(b + 1008);
    h.snShift = qFromLittleEndian<qint16>(b + 1012);
    h.fNorm1 = qFromLittleEndian<float>(b + 1014);
    h.fNorm2 = qFromLittleEndian<float>(b + 1018);
    h.fNorm3 = qFromLittleEndian<float>(b + 1022);
    h.fBl_Time = qFromLittleEndian<float>(b + 1026);
    h.fIRR_Time = qFromLittleEndian<float>(b + 1030);
    h.bTag = qFromLittleEndian<qint16>(b + 1034) != 0 ? 1 : 0;
    switch (qFromLittleEndian<qint16>(b + 1036)) {
      case 1: h.bLType = 0; break;
      case 2: h.bLType = 1; h.fHigh /= 10; break;
      case 3: h.bLType = 2; h.fHigh /= 10; break;
      case 4: h.bLType = 5; break;
      case 5: h.bLType = 3; break;
      case 6: h.bLType = 4; break;
      default: h.bLType = lastType; break;
    }
    lastType = h.bLType;
    static const uint8_t kDType[9] = {0, 0, 4, 1, 5, 2, 3, 6, 7};
    const int dcode = qFromLittleEndian<qint16>(b + 1038);
    h.bDType = (dcode >= 1 && dcode <= 8) ? kDType[dcode] : 0;
    h.fBg = qFromLittleEndian<float>(b + 1040);
    QByteArray comment(reinterpret_cast<const char*>(b + 1045), 41);
    comment.append(QByteArray(79 - 41, ' '));
    h.sComment.SetBytes(comment);
    RecAdd(h, counts);
  }
}

// ---- current record ----

int TDataFile::RecRead(int index) {
  if (index < 0 || index >= nNoofRecords()) {
    DropCurrent();
    return -1;
  }
  ptrFile = lstFile[size_t(index)].get();
  frCurent = ptrFile->Header;
  lstData = &ptrFile->Data;
  lpMinData = ptrFile->lpMin;
  lpMaxData = ptrFile->lpMax;
  npCurentRec = index;
  return index;
}

int32_t TDataFile::GetData(int index) const {
  if (!lstData || index < 0 || index >= frCurent.nNPoints || size_t(index) >= lstData->size()) return 0;
  return (*lstData)[size_t(index)];
}

void TDataFile::SetData(int index, int32_t value) {
  if (!lstData || index < 0 || index >= frCurent.nNPoints || size_t(index) >= lstData->size()) return;
  (*lstData)[size_t(index)] = value;
}

QString TDataFile::ReadDField(int number) const { return GetRecordField(frCurent, number); }

bool TDataFile::WriteDfield(int number, const QString& text) { return SetRecordField(frCurent, number, text); }

void TDataFile::RecWriteHeader() {
  if (ptrFile) ptrFile->Header = frCurent;
}

void TDataFile::RecWriteList(const std::vector<int32_t>& list) {
  if (!ptrFile) return;
  const size_t n = std::min(size_t(std::max(frCurent.nNPoints, 0)), list.size());
  frCurent.nNPoints = int32_t(n);
  ptrFile->Header = frCurent;
  ptrFile->Data.assign(list.begin(), list.begin() + qsizetype(n));
  TrackMinMax(*ptrFile, ptrFile->Data.data(), n);
  lpMinData = ptrFile->lpMin;
  lpMaxData = ptrFile->lpMax;
}

void TDataFile::RecAdd(const TFileRecord& header, const std::vector<int32_t>& counts) {
  TFileRecord h = header;
  if (!lstFile.empty()) {
    RecRead(nNoofRecords() - 1);
    h.nPrevious = frCurent.nLength;
  } else {
    h.nPrevious = 0;
  }
  auto rec = std::make_unique<TDataRecord>();
  const size_t n = std::min(size_t(std::max(h.nNPoints, 0)), counts.size());
  h.nNPoints = int32_t(n);
  rec->Data.assign(counts.begin(), counts.begin() + qsizetype(n));
  TrackMinMax(*rec, rec->Data.data(), n);
  h.Digest = CalcDigest(rec->Data);
  rec->Header = h;
  lstFile.push_back(std::move(rec));
}

void TDataFile::RecNew(int n) {
  n = std::max(n, 0);
  TFileRecord h;
  RecHeaderInit(h);
  h.nLength = kHeader8 + 4 * n;
  h.nNPoints = n;
  RecAdd(h, std::vector<int32_t>(size_t(n), 0));
  RecRead(nNoofRecords() - 1);
}

void TDataFile::RecHeaderInit(TFileRecord& h) {
  h = TFileRecord{};
  h.unVersion = 8;
  h.sSample.SetText(QStringLiteral("untitled"));
  h.sTime.SetText(QStringLiteral("000000"));
  h.sDate.SetText(QStringLiteral("000000"));
  h.fTimeTick = 1.0e-7f;
  h.bDtID = 255;
  h.unFlt1ID = 65535;
  h.unFlt2ID = 65535;
}

void TDataFile::RecDel(int index) {
  if (index < 0 || index >= nNoofRecords()) return;
  if (index + 1 < nNoofRecords())
    lstFile[size_t(index) + 1]->Header.nPrevious = lstFile[size_t(index)]->Header.nPrevious;
  if (lstFile[size_t(index)]->bInFile) --npRecsWritten;
  lstFile.erase(lstFile.begin() + index);
  if (size_t(index) < nFirstUnwritten) --nFirstUnwritten;
  DropCurrent();
}

bool TDataFile::RecMove(int currentIndex, int newIndex) {
  const int n = nNoofRecords();
  if (currentIndex < 0 || currentIndex >= n || newIndex < 0 || newIndex >= n) return false;
  auto rec = std::move(lstFile[size_t(currentIndex)]);
  lstFile.erase(lstFile.begin() + currentIndex);
  lstFile.insert(lstFile.begin() + newIndex, std::move(rec));
  nFirstUnwritten = std::min(nFirstUnwritten, size_t(std::min(currentIndex, newIndex)));
  if (ptrFile) {  // the current record stays current at its new place
    for (int i = 0; i < n; ++i)
      if (lstFile[size_t(i)].get() == ptrFile) npCurentRec = i;
  }
  return true;
}

QString TDataFile::GetRecHeader(int index) const {
  if (lstFile.empty()) return QString();
  if (index < 0 || index >= nNoofRecords()) index = 0;
  static const char* const kTypes[14] = {"TL",     "OSL",     "IRSL",     "Mono IR", "Mono Vis",
                                         "TOL",    "TRPOSL",  "Ramp IR",  "Ramp OSL", "User Def",
                                         "POSL",   "SG OSL",  "RL",       "XRF"};
  const TFileRecord& h = lstFile[size_t(index)]->Header;
  QString s = h.bLType < 14 ? QString::fromLatin1(kTypes[h.bLType]) : QStringLiteral("unknown");
  s += QStringLiteral(" (%1, %2, %3").arg(h.snRun).arg(h.snSet).arg(h.snPosition);
  if (h.snGrainNumber != 0) s += QStringLiteral("/%1").arg(h.snGrainNumber);
  if (h.unVersion > 3 && h.snCurveNo != 0) s += QStringLiteral(", %1").arg(h.snCurveNo);
  return s + QLatin1Char(')');
}

TROI TDataFile::GetROI(int index) const {
  if (lstROI.empty()) return TROI{};
  if (index < 0 || index >= nNoOfROIs()) index = 0;
  return lstROI[size_t(index)];
}

int TDataFile::GetNoofROIsForPosition(int position) const {
  if (position < 1 || position > 48) return 0;
  return int(std::count_if(lstROI.begin(), lstROI.end(),
                           [&](const TROI& r) { return r.UsedFor[size_t(position - 1)] != 0; }));
}

// ---- writing ----

void TDataFile::CastToHeader7(TFileRecord& h7) const {
  const TFileRecord& c = frCurent;
  const int own = HeaderSize(c.unVersion);
  TFileRecord h;
  // Every field that a version-7 header holds, the others (and `ProtectionCode`) zero.
  const QByteArray bytes = EncodeHeader(c, 7);
  DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.constData()), 7, h);
  h.unVersion = 7;
  h.ProtectionCode = 0;
  if (own > 0) {
    h.nLength = c.nLength - own + HeaderSize(7);
    h.nPrevious = c.nPrevious == 0 ? 0 : c.nPrevious - own + HeaderSize(7);
  } else {  // a version without a known size: the length its counts need
    h.nLength = HeaderSize(7) + 4 * std::max(c.nNPoints, 0);
    h.nPrevious = c.nPrevious;
  }
  h7 = h;
}

namespace {

// The header of a record as written in `layout` with its true length and the previous one's.
TFileRecord WrittenHeader(const TDataRecord& rec, int layout, qint64 length, qint64 previous) {
  TFileRecord h = rec.Header;
  h.unVersion = uint16_t(layout);
  h.nNPoints = int32_t(rec.Data.size());
  h.nLength = int32_t(length);
  h.nPrevious = int32_t(previous);
  h.ProtectionCode = 0;
  // Bit 7 of the record type marks the ROI trailer: a curve never carries it, or the file would
  // end at this record when read again (a record of a newer version may have it set).
  h.bRecType &= 0x7F;
  return h;
}

// A record's counts after its header, as 32-bit little-endian values.
bool WriteCounts(TSafeFile& out, const std::vector<int32_t>& counts) {
  if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
    return out.Write(reinterpret_cast<const char*>(counts.data()), 4 * qint64(counts.size()));
  } else {
    for (size_t i = 0; i < counts.size(); i += 4096) {
      const size_t n = std::min<size_t>(4096, counts.size() - i);
      uint8_t* at = reinterpret_cast<uint8_t*>(out.Extend(4 * qint64(n)));
      if (!at) return false;
      for (size_t k = 0; k < n; ++k) qToLittleEndian<qint32>(counts[i + k], at + 4 * k);
    }
    return true;
  }
}

// A whole record as written in `layout` (3 to 8).
QByteArray EncodeRecord(const TDataRecord& rec, int layout, qint64 length, qint64 previous) {
  QByteArray bytes(HeaderSize(layout), '\0');
  EncodeHeader(WrittenHeader(rec, layout, length, previous), layout, reinterpret_cast<uint8_t*>(bytes.data()));
  AppendCounts(bytes, rec.Data.data(), rec.Data.size());
  return bytes;
}

// Why a record cannot be written as a version 1 record (empty when it can).
QString DatRecordFits(const TDataRecord& rec) {
  if (rec.Data.size() > size_t(kDatChannels))
    return QStringLiteral("%1 counts do not fit the 250 channels of a version 1 record").arg(rec.Data.size());
  int code;
  double value;
  Format1Code(rec.Header, code, value);
  if (!FitsInt16(value)) return QStringLiteral("the high value %1 does not fit a version 1 record").arg(value);
  return QString();
}

// Why a record cannot be written in `layout` (1, or 3 to 8) with `header` as its written header
// (empty when it can).
QString CheckRecord(const TDataRecord& rec, int layout, qint64 length, const TFileRecord& header) {
  if (layout == 1) return DatRecordFits(rec);
  if (length > std::numeric_limits<int32_t>::max())
    return QStringLiteral("%1 counts are too many for one record").arg(rec.Data.size());
  return HeaderFits(header, layout);
}

}  // namespace

bool TDataFile::SaveFile(const QString& FileName, int version) {
  const int layout = WriteLayout(version);
  if (layout == 0) {
    ShowError(QStringLiteral("The data file was not saved: version %1 cannot be written").arg(version));
    return false;
  }
  const QString ext = version > 4 ? QStringLiteral(".binx") : version >= 3 ? QStringLiteral(".BIN") : QStringLiteral(".DAT");
  const QString name = WithExtension(FileName, ext);
  const int hsize = layout == 1 ? 0 : HeaderSize(layout);

  const auto lengthOf = [&](const TDataRecord& rec) {
    return layout == 1 ? qint64(kDatRecord) : hsize + 4 * qint64(rec.Data.size());
  };

  // The file's size, for the room it takes on the disk.
  const bool withTrailer = layout != 1 && !lstROI.empty();
  const qint64 trailerBytes = withTrailer ? kHeader8 + qint64(lstROI.size()) * kROISize : 0;
  qint64 size = trailerBytes;
  for (size_t i = 0; i < lstFile.size(); ++i) {
    if (i + 8 < lstFile.size()) __builtin_prefetch(&lstFile[i + 8]->Data);
    size += lengthOf(*lstFile[i]);
  }

  TSafeFile out(name);
  if (!out.Open()) {
    ShowError(OpenFailedText(name));
    return false;
  }
  out.Reserve(size);
  // Each record is checked as it is written, its header encoded straight into the writer's
  // buffer and its counts copied in after it. A record the version cannot hold ends the save and
  // the temporary file goes: the file that was there stays as it was.
  qint64 previous = 0;
  for (size_t i = 0; i < lstFile.size() && !out.Failed(); ++i) {
    const TDataRecord& rec = *lstFile[i];
    // The records lie apart in memory: the next ones are asked for while this one is written.
    if (i + 4 < lstFile.size()) {
      const char* ahead = reinterpret_cast<const char*>(lstFile[i + 4].get());
      for (size_t b = 0; b < sizeof(TDataRecord); b += 64) __builtin_prefetch(ahead + b);
    }
    if (i + 2 < lstFile.size()) __builtin_prefetch(lstFile[i + 2]->Data.data());
    const qint64 length = lengthOf(rec);
    QString why;
    if (layout == 1) {
      why = DatRecordFits(rec);
      if (why.isEmpty()) {
        if (uint8_t* at = reinterpret_cast<uint8_t*>(out.Extend(kDatRecord))) WriteDatRecord(rec, at);
      }
    } else {
      const TFileRecord header = WrittenHeader(rec, layout, length, previous);
      why = CheckRecord(rec, layout, length, header);
      if (why.isEmpty()) {
        if (uint8_t* at = reinterpret_cast<uint8_t*>(out.Extend(hsize))) {
          EncodeHeader(header, layout, at);
          WriteCounts(out, rec.Data);
        }
      }
    }
    if (!why.isEmpty()) {
      out.Cancel();
      ShowError(QStringLiteral("The data file \"%1\" was not saved: record %2 cannot be written as version %3: %4")
                    .arg(QFileInfo(name).fileName())
                    .arg(i + 1)
                    .arg(version)
                    .arg(why));
      return false;
    }
    previous = length;
  }
  TFileRecord trailer;
  if (withTrailer) {
    RecHeaderInit(trailer);
    trailer.bRecType = 128;
    trailer.nNPoints = int32_t(lstROI.size());
    if (uint8_t* at = reinterpret_cast<uint8_t*>(out.Extend(kHeader8))) EncodeHeader(trailer, 8, at);
    uint8_t block[kROISize];
    for (const TROI& roi : lstROI) {
      EncodeROI(roi, block);
      if (!out.Write(reinterpret_cast<const char*>(block), kROISize)) break;
    }
  }
  if (!out.Commit()) {
    ShowError(QStringLiteral("The data file \"%1\" was not saved: %2").arg(QFileInfo(name).fileName(), out.ErrorString()));
    return false;
  }
  sDataName = name;
  for (size_t i = 0; i < lstFile.size(); ++i) {
    if (i + 8 < lstFile.size()) __builtin_prefetch(&lstFile[i + 8]->Data, 1);
    TDataRecord& rec = *lstFile[i];
    rec.bInFile = true;
    rec.nFileLength = lengthOf(rec);
  }
  npRecsWritten = nNoofRecords();
  nFirstUnwritten = lstFile.size();
  // The file's end, for the appends that follow (a version-1 file takes no appends of records).
  End = TFileEnd();
  if (layout != 1) {
    End.sPath = Absolute(name);
    if (!lstFile.empty()) {
      const TDataRecord& last = *lstFile.back();
      End.nLastPos = size - trailerBytes - last.nFileLength;
      End.Last = EncodeRecord(last, layout, last.nFileLength,
                              lstFile.size() > 1 ? lstFile[lstFile.size() - 2]->nFileLength : 0);
    }
    End.nSize = size;
    End.bTrailer = withTrailer;
  }
  if (withTrailer) {
    // The working header holds the trailer header now; no record is current any more, so that
    // storing the working header cannot put the trailer header into a record.
    frCurent = trailer;
    DropCurrent();
  }
  return true;
}

namespace {

// What tells one record from another: its check value, its number of counts and its counts.
uint64_t RecordKey(uint32_t digest, const int32_t* counts, size_t n) {
  const size_t h = qHashBits(counts, n * sizeof(int32_t), size_t(digest));
  return uint64_t(h) ^ (uint64_t(digest) << 32) ^ uint64_t(n) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

bool TDataFile::ReadBack(const QString& FileName, TChainEnd& chain, qint64& oldSize, QString& why) {
  chain = TChainEnd();
  oldSize = 0;
  const QByteArray name = QFile::encodeName(FileName);
  struct stat st {};
  // Which records of the list the file holds; the others count as not in it from now on.
  std::unordered_map<uint64_t, int> held;
  const auto markLost = [&] {
    for (size_t i = 0; i < lstFile.size(); ++i) {
      TDataRecord& rec = *lstFile[i];
      if (!rec.bInFile) continue;
      auto it = held.find(RecordKey(rec.Header.Digest, rec.Data.data(), rec.Data.size()));
      if (it != held.end() && it->second > 0) {
        --it->second;
        continue;
      }
      rec.bInFile = false;
      --npRecsWritten;
      nLost.push_back(int(i));
    }
    npRecsWritten = std::max(npRecsWritten, 0);
  };
  if (::lstat(name.constData(), &st) != 0) {
    if (errno != ENOENT) {
      why = SystemErrorText(errno);
      return false;
    }
    // Gone: it holds none of the records (an append makes it anew).
    markLost();
    const QString folder = QFileInfo(FileName).absolutePath();
    if (!QFileInfo(folder).isDir()) {
      why = QStringLiteral("its folder %1 is not there any more").arg(folder);
      return false;
    }
    bGone = true;
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    why = QStringLiteral("it is a symbolic link, and no write follows a link");
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    why = QStringLiteral("it is a folder, not a data file");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = QStringLiteral("it is not a regular file");
    return false;
  }
  QFile in;
  if (OpenFileBounded(in, FileName, kNoSizeBound) != TReadFile::rfOk) {
    why = OpenFailedText(FileName);
    return false;
  }
  oldSize = in.size();
  TRecordScanner scan(in);
  TRecordSpan span;
  std::vector<int32_t> counts;
  qint64 pos = 0;
  for (int i = 0; pos < scan.Size(); ++i) {
    const QString err = scan.Next(pos, i, span);
    if (!err.isEmpty()) {
      why = QStringLiteral("the file is damaged (%1)").arg(err);
      return false;
    }
    if (span.bTrailer) {
      chain.bTrailer = true;
      break;
    }
    counts.resize(size_t(span.nPoints));
    int32_t hi = 0, lo = 0;
    if (!scan.ReadCounts(span.nCountsPos, counts.data(), counts.size(), hi, lo)) {
      why = QStringLiteral("the file is damaged (record %1 at byte %2: the counts cannot be read)").arg(i + 1).arg(pos);
      return false;
    }
    ++held[RecordKey(span.Header.Digest, counts.data(), counts.size())];
    chain.nLastLength = span.nLength;
    pos += span.nLength;
  }
  chain.nEnd = pos;
  const size_t before = nLost.size();
  markLost();
  if (nLost.size() > before)
    sAppendNote = QStringLiteral("The data file \"%1\" no longer holds %2 record(s) it was given earlier in this run")
                      .arg(QFileInfo(FileName).fileName())
                      .arg(nLost.size() - before);
  return true;
}

bool TDataFile::FindFileEnd(const QString& FileName, TChainEnd& chain, qint64& oldSize, QString& why) {
  const QString path = Absolute(FileName);
  chain = TChainEnd();
  oldSize = 0;
  // A file whose end is known is checked there and read only beyond it (what another program
  // appended since); any other, and one whose end is not the one remembered, is read whole.
  if (End.sPath == path && !End.bTrailer) {
    QFile in;
    const QFileInfo info(FileName);
    if (info.exists() && !info.isSymLink() && info.isFile() &&
        OpenFileBounded(in, FileName, kNoSizeBound) == TReadFile::rfOk) {
      oldSize = in.size();
      bool same = oldSize >= End.nSize;
      if (same && End.nLastPos >= 0) {
        QByteArray last(End.Last.size(), Qt::Uninitialized);
        qint64 got = 0;
        while (got < last.size()) {
          const ssize_t n = ::pread(in.handle(), last.data() + got, size_t(last.size() - got), off_t(End.nLastPos + got));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          got += n;
        }
        same = got == last.size() && last == End.Last;
      }
      if (same) {
        chain.nLastLength = End.Last.size();
        chain.nEnd = End.nSize;
        if (oldSize == End.nSize) return true;
        const TChainEnd more = ScanChain(in, End.nSize, npRecsWritten);
        if (more.sError.isEmpty()) {
          chain.bTrailer = more.bTrailer;
          chain.nEnd = more.nEnd;
          if (more.nLastLength > 0) chain.nLastLength = more.nLastLength;
          return true;
        }
      }
    } else if (!info.exists() && !info.isSymLink() && End.nSize == 0 && QFileInfo(info.absolutePath()).isDir()) {
      // The new file the run made, gone before anything was written to it.
      bGone = true;
      return true;
    }
  }
  return ReadBack(FileName, chain, oldSize, why);
}

QString TDataFile::CheckRecordsInFile(const QString& FileName) {
  nLost.clear();
  sAppendNote.clear();
  bGone = false;
  TChainEnd chain;
  qint64 oldSize = 0;
  QString why;
  const bool ok = FindFileEnd(FileName, chain, oldSize, why);
  if (bGone) sAppendNote = QStringLiteral("The data file \"%1\" is not there any more").arg(QFileInfo(FileName).fileName());
  return ok ? QString() : why;
}

bool TDataFile::AppendUnwrittenRecords(const QString& FileName, int version) {
  sDataName = FileName;
  nLost.clear();
  sAppendNote.clear();
  bGone = false;
  // Records before `nFirstUnwritten` are in the file (or were lost from it, or are kept
  // elsewhere); the list is walked from there only.
  std::vector<TDataRecord*> pending;
  for (size_t i = nFirstUnwritten; i < lstFile.size(); ++i)
    if (!lstFile[i]->bInFile && !lstFile[i]->bKeptElsewhere) pending.push_back(lstFile[i].get());
  if (pending.empty()) {
    nFirstUnwritten = lstFile.size();
    return true;
  }
  const int layout = version == 7 ? 7 : 8;
  const int hsize = HeaderSize(layout);
  const QString shown = QFileInfo(FileName).fileName();
  const QString path = Absolute(FileName);

  TChainEnd chain;
  qint64 oldSize = 0;
  {
    QString why;
    if (!FindFileEnd(FileName, chain, oldSize, why)) {
      ShowError(QStringLiteral("No records were appended to \"%1\": %2").arg(shown, why));
      return false;
    }
  }

  QByteArray buf;
  std::vector<qint64> lengths;
  qint64 previous = chain.nLastLength;
  for (TDataRecord* rec : pending) {
    const qint64 len = hsize + 4 * qint64(rec->Data.size());
    const TFileRecord header = WrittenHeader(*rec, layout, len, previous);
    const QString why = CheckRecord(*rec, layout, len, header);
    if (!why.isEmpty()) {
      ShowError(QStringLiteral("No records were appended to \"%1\": %2").arg(shown, why));
      return false;
    }
    const qsizetype at = buf.size();
    buf.resize(at + hsize);
    EncodeHeader(header, layout, reinterpret_cast<uint8_t*>(buf.data()) + at);
    AppendCounts(buf, rec->Data.data(), rec->Data.size());
    lengths.push_back(len);
    previous = len;
  }

  bool ok = false;
  QString error;
  if (!chain.bTrailer) {
    // Plain append; a failed write is cut off again so that the file stays as it was.
    ok = AppendFileSafely(FileName, buf, &error);
  } else {
    // The new records go before the trailer: the file is rewritten through a temporary file.
    QFile in;
    TSafeFile out(FileName);
    if (OpenFileBounded(in, FileName, kNoSizeBound) != TReadFile::rfOk || !out.Open()) {
      ShowError(OpenFailedText(FileName));
      return false;
    }
    auto copy = [&](qint64 n) {
      QByteArray chunk;
      while (n > 0) {
        chunk = in.read(std::min<qint64>(n, 1 << 20));
        if (chunk.isEmpty()) {
          error = in.errorString();
          return false;
        }
        if (!out.Write(chunk)) return false;
        n -= chunk.size();
      }
      return true;
    };
    // The trailer header keeps its link to the record before it: the last one appended now.
    const auto trailerHeader = [&] {
      QByteArray header = in.read(kHeader8);
      if (header.size() != kHeader8) {
        error = in.errorString();
        return false;
      }
      qToLittleEndian<qint32>(qint32(lengths.back()), header.data() + 6);
      return out.Write(header);
    };
    ok = copy(chain.nEnd) && out.Write(buf) && trailerHeader() && copy(oldSize - chain.nEnd - kHeader8) && out.Commit();
    if (!ok) {
      if (out.Failed()) error = out.ErrorString();
      out.Cancel();
    }
  }
  if (!ok) {
    if (bGone) sAppendNote = QStringLiteral("The data file \"%1\" was not there any more and could not be made anew").arg(shown);
    ShowError(QStringLiteral("No records were appended to \"%1\": %2").arg(shown, error));
    return false;
  }
  if (bGone)
    sAppendNote = QStringLiteral("The data file \"%1\" was not there any more: it was made anew").arg(shown);
  for (size_t i = 0; i < pending.size(); ++i) {
    pending[i]->bInFile = true;
    pending[i]->nFileLength = lengths[i];
  }
  npRecsWritten += int(pending.size());
  nFirstUnwritten = lstFile.size();
  // The file's end now: the last record appended.
  End.sPath = path;
  End.nSize = oldSize + buf.size();
  End.bTrailer = chain.bTrailer;
  End.nLastPos = chain.nEnd + buf.size() - lengths.back();
  End.Last = buf.right(qsizetype(lengths.back()));
  return true;
}

uint32_t TDataFile::CalcDigest(const std::vector<int32_t>& counts) {
  const uint16_t seed = gSeedSource ? uint16_t(gSeedSource() % 65535u)
                                    : uint16_t(QRandomGenerator::global()->bounded(65535u));
  QCryptographicHash md5(QCryptographicHash::Md5);
  QByteArray bytes;
  AppendCounts(bytes, counts.data(), counts.size());
  uint8_t tail[8];
  qToLittleEndian<quint32>(DigestKey(), tail);
  qToLittleEndian<quint32>(seed, tail + 4);
  bytes.append(reinterpret_cast<const char*>(tail), 8);
  md5.addData(bytes);
  const QByteArray h = md5.result();
  const uint8_t d[4] = {uint8_t(h[6]), uint8_t(seed >> 8), uint8_t(h[11]), uint8_t(seed & 0xFF)};
  return qFromLittleEndian<quint32>(d);
}

uint32_t TDataFile::GenerateProtCode(const TFileRecord& header) {
  const QByteArray bytes = EncodeHeader(header, 8);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.constData());
  uint32_t sum = 0;
  for (int i = 0; i < 125; ++i) {
    const uint32_t w = qFromLittleEndian<quint32>(p + 4 * i);
    const int r = i % 32;
    sum += r ? (w << r) | (w >> (32 - r)) : w;
  }
  return sum & 0x7FFFFFFFu;
}
