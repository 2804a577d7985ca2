#pragma once
// Helpers of the data-file tests: a header whose every field holds its own value (so that a
// field written at a wrong place shows), and little-endian byte builders for hand-made files.
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>
#include <vector>

#include "model/datafile/data_file.h"
#include "model/datafile/file_record.h"

// Values small enough for the narrowest version (run, set and position in one byte, the gate
// flags below 128), each field a different one.
inline TFileRecord DistinctHeader() {
  TFileRecord h;
  h.unVersion = 8;
  h.bRecType = 3;
  h.snRun = 201;
  h.snSet = 202;
  h.snPosition = 203;
  h.snGrainNumber = 1004;
  h.snCurveNo = 1005;
  h.snXCoord = 1006;
  h.snYCoord = 1007;
  h.sSample.SetText("sample-abcdefghijklm");     // 20 characters
  h.sComment.SetText("a comment that says what was measured");
  h.snSystemID = 1008;
  h.sFName.SetText("seqfile1.SEQ");
  h.sUser.SetText("operator");
  h.sTime.SetText("140509");
  h.sDate.SetText("141226");
  h.bDType = 6;
  h.fBl_Time = 11.5f;
  h.bBl_Unit = 3;
  h.fNorm1 = 12.5f;
  h.fNorm2 = 13.5f;
  h.fNorm3 = 14.5f;
  h.fBg = 15.5f;
  h.snShift = -16;
  h.bTag = 17;
  h.snGroupNumber = 1018;
  h.snNextInGroup = -1019;
  h.lnIntegral1 = 100020;
  h.lnIntegral2 = -100021;
  h.lnIntegral3 = 100022;
  h.lnIntegral4 = 100023;
  h.bLType = 10;
  h.bLightSource = 11;
  h.fLightPower = 24.25f;
  h.fLow = 25.25f;
  h.fHigh = 26.25f;
  h.fRate = 27.25f;
  h.snTemperature = 1028;
  h.snMeasTemp = 1029;
  h.fAn_Temp = 30.75f;
  h.fAn_Time = 31.75f;
  h.snDelay = 1032;
  h.snOn = 1033;
  h.snOff = 1034;
  h.fIRR_Time = 35.125f;
  h.bIRR_Type = 4;
  h.fIRR_DoseRate = 0.0625f;
  h.fDoseRateErr = 0.125f;
  h.nTimeSinceIrr = 100038;
  h.fTimeTick = 0.5f;
  h.nOnTime = 100040;
  h.nStimPeriod = 100041;
  h.bGateEnabled = 42;
  h.nGateStart = 100043;
  h.nGateEnd = 100044;
  h.bPTenabled = 45;
  h.bDTenabled = 46;
  h.fDeadTime = 47.5f;
  h.fMaxLPower = 48.5f;
  h.fXrfAcqTime = 49.5f;
  h.fXrfHV = 50.5f;
  h.nXrfCurr = 100051;
  h.fXrfDTfraction = 0.25f;
  h.bDtID = 53;
  h.unFlt1ID = 10054;
  h.unFlt2ID = 55;
  h.fExNoiseF = 1.5f;
  h.mMrk[0] = {57.5f, 58.5f};
  h.mMrk[1] = {59.5f, 60.5f};
  h.mMrk[2] = {61.5f, -62.5f};
  h.fExtrStart = 63.5f;
  h.fExtrEnd = 64.5f;
  h.Digest = 0xA1B2C3D4u;
  return h;
}

inline std::vector<int32_t> Ramp(int n, int32_t start = 1) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = start + i * 7 - (i % 3 == 0 ? 1000 : 0);
  return v;
}

// Little-endian byte builders.
inline void PutU16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
inline void PutI16(QByteArray& b, int at, qint16 v) { qToLittleEndian(v, b.data() + at); }
inline void PutI32(QByteArray& b, int at, qint32 v) { qToLittleEndian(v, b.data() + at); }
inline void PutF32(QByteArray& b, int at, float v) { qToLittleEndian(v, b.data() + at); }
inline void PutF64(QByteArray& b, int at, double v) { qToLittleEndian(v, b.data() + at); }
inline qint32 GetI32(const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }
inline quint16 GetU16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
inline qint16 GetI16(const QByteArray& b, int at) { return qFromLittleEndian<qint16>(b.constData() + at); }

// A whole record of `version` with `counts`, lengths set from them.
inline QByteArray RecordBytes(TFileRecord h, int version, const std::vector<int32_t>& counts, int32_t previous = 0) {
  h.unVersion = quint16(version);
  h.nNPoints = int32_t(counts.size());
  h.nLength = HeaderSize(version) + 4 * int32_t(counts.size());
  h.nPrevious = previous;
  QByteArray b = EncodeHeader(h, version);
  for (int32_t c : counts) {
    char w[4];
    qToLittleEndian(c, w);
    b.append(w, 4);
  }
  return b;
}
