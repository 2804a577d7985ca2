#pragma once
// The records of a version-8 data file, read with the byte layout of the file format itself (not
// with the program's own reader), for tests that check what a run stored.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

struct TBinxRecord {
  int version = 0, length = 0, previous = 0, points = 0, recType = 0;
  int run = 0, set = 0, position = 0, ltype = 0;
  int lightSource = 0;
  float high = 0, rate = 0;
  int delay = 0, on = 0, off = 0;  // channels before, during (hold) and after
  float irrTime = 0;               // the irradiation time the position last received (s)
  int irrType = 0;                 // its source (0 beta)
  float doseRate = 0;              // the source's dose rate (Gy/s)
  int detector = 0;                // the detection unit (field 62)
  float xrfDeadTime = 0;           // the XRF dead time of the spectrum (per cent)
  float extrStart = 0, extrEnd = 0;  // the wavelength range of the last spectrum saved
  std::vector<int> counts;
};

template <class T>
T BinxAt(const QByteArray& b, qint64 at) {
  T v{};
  std::memcpy(&v, b.constData() + at, sizeof(T));
  return v;
}

// Every record of `name`; `ok` false when the file does not hold whole version-8 records.
inline std::vector<TBinxRecord> ReadBinx(const QString& name, bool& ok) {
  std::vector<TBinxRecord> out;
  QFile f(name);
  ok = f.open(QIODevice::ReadOnly);
  if (!ok) return out;
  const QByteArray b = f.readAll();
  qint64 at = 0;
  while (at < b.size()) {
    if (b.size() - at < 507) {
      ok = false;
      return out;
    }
    TBinxRecord r;
    r.version = BinxAt<uint16_t>(b, at);
    r.length = BinxAt<int32_t>(b, at + 2);
    r.previous = BinxAt<int32_t>(b, at + 6);
    r.points = BinxAt<int32_t>(b, at + 10);
    r.recType = BinxAt<uint8_t>(b, at + 14);
    r.run = BinxAt<int16_t>(b, at + 15);
    r.set = BinxAt<int16_t>(b, at + 17);
    r.position = BinxAt<int16_t>(b, at + 19);
    r.ltype = BinxAt<uint8_t>(b, at + 324);
    r.lightSource = BinxAt<uint8_t>(b, at + 325);
    r.high = BinxAt<float>(b, at + 334);
    r.rate = BinxAt<float>(b, at + 338);
    r.delay = BinxAt<int16_t>(b, at + 354);
    r.on = BinxAt<int16_t>(b, at + 356);
    r.off = BinxAt<int16_t>(b, at + 358);
    r.irrTime = BinxAt<float>(b, at + 360);
    r.irrType = BinxAt<uint8_t>(b, at + 364);
    r.doseRate = BinxAt<float>(b, at + 365);
    r.xrfDeadTime = BinxAt<float>(b, at + 420);
    r.detector = BinxAt<uint8_t>(b, at + 424);
    r.extrStart = BinxAt<float>(b, at + 457);
    r.extrEnd = BinxAt<float>(b, at + 461);
    if (r.version != 8 || r.points < 0 || r.length != 507 + 4 * r.points || at + r.length > b.size()) {
      ok = false;
      return out;
    }
    for (int i = 0; i < r.points; ++i) r.counts.push_back(BinxAt<int32_t>(b, at + 507 + 4 * i));
    out.push_back(r);
    at += r.length;
  }
  return out;
}
