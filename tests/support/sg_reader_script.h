#pragma once
// A single-grain reader played by the test for the tool windows: the stage (it is where "DM" sent
// it at once, unless it stalls), reflection scans across a disc placed at a known centre and angle
// (three marker holes and the grain holes of a 10 x 10 grid, dark inside, bright elsewhere; or no
// disc at all), the carousel, the lift, and the laser power sensor. Replies go through the
// scripted controller of the link tests.
#include <QString>
#include <QStringList>

#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "link/scripted_controller.h"

class TSGReaderScript {
public:
  // The disc: centre, rotation (degrees, counter-clockwise), marker distance and diameters.
  bool bDisc = true;
  double fCx = 6000, fCy = 6000, fAngle = 3;
  double fMarkerDistance = 4000, fMarkerDiameter = 500, fGrainDiameter = 300;
  int nGridColumns = 10, nGridRows = 10, nSpacing = 600, nPos1 = 2700;
  // The stage; a stalled stage stays where it is.
  int X = 0, Y = 0;
  bool bStalled = false;
  // The carousel, the lift and the travel limits.
  int Position = 1, CarouselSize = 24, MaxX = 25000, MaxY = 25000;
  bool bLiftUp = false;
  // Answers of "RI 4" in turn (the last repeats); empty: no answer.
  std::deque<QString> SensorAnswers;
  int nSensorReads = 0;
  // Status byte 4 answers in turn ("0" once they are used up).
  std::deque<QString> Byte4;

  // Disc-frame offset to the stage, plain rotation.
  void ToStage(double dx, double dy, double& x, double& y) const {
    const double a = fAngle * 3.14159265358979323846 / 180;
    x = fCx + dx * std::cos(a) - dy * std::sin(a);
    y = fCy + dx * std::sin(a) + dy * std::cos(a);
  }
  void Hole(int n, double& x, double& y) const {
    const double offs[3][2] = {{0, -1}, {0, 1}, {1, 0}};
    ToStage(offs[n - 1][0] * fMarkerDistance, offs[n - 1][1] * fMarkerDistance, x, y);
  }
  void Grain(int g, double& x, double& y) const {
    const int c = (g - 1) % nGridColumns, r = (g - 1) / nGridColumns;
    ToStage(nPos1 - c * nSpacing, nPos1 - r * nSpacing, x, y);
  }
  // Marker holes present (1..3 at [0..2]).
  bool bMarker[3] = {true, true, true};
  // When set, the reflection at every stage position instead of the disc's (crafted scans).
  std::function<int(double x, double y)> ReflectionAt;

  int Reflection(double x, double y) const {
    if (ReflectionAt) return ReflectionAt(x, y);
    if (!bDisc) return 3000;
    for (int n = 1; n <= 3; ++n) {
      if (!bMarker[n - 1]) continue;
      double hx, hy;
      Hole(n, hx, hy);
      if (std::hypot(x - hx, y - hy) < fMarkerDiameter / 2) return 800;
    }
    for (int g = 1; g <= nGridColumns * nGridRows; ++g) {
      double gx, gy;
      Grain(g, gx, gy);
      if (std::hypot(x - gx, y - gy) < fGrainDiameter / 2) return 900;
    }
    return 3000;
  }

  std::vector<QByteArray> Answer(const QString& line) {
    const QStringList t = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (t.isEmpty()) return {};
    const QString m = t[0];
    auto reply = [](const QString& s) { return std::vector<QByteArray>{s.toLatin1() + "\r\n"}; };
    auto arg = [&](int i) { return i < t.size() ? t[i].toInt() : 0; };
    if (m == "RS") {
      if (arg(1) == 4 && !Byte4.empty()) {
        const QString v = Byte4.front();
        Byte4.pop_front();
        return reply(v);
      }
      return reply(QStringLiteral("0"));
    }
    if (m == "RP") return reply(QString::number(Position));
    if (m == "RA") {
      const int n = arg(1);
      return reply(QString::number(n == 10 ? CarouselSize : n == 41 ? MaxX : n == 42 ? MaxY : 0));
    }
    if (m == "ER") return reply(QString::number(arg(1) == 1 ? X : Y));
    if (m == "DM") {
      if (!bStalled) {
        X = arg(1);
        Y = arg(2);
      }
      return {};
    }
    if (m == "PS") Position = arg(1);
    if (m == "TR") Position = 1;
    if (m == "LU") bLiftUp = true;
    if (m == "LD") bLiftUp = false;
    if (m == "RI") {
      ++nSensorReads;
      if (SensorAnswers.empty()) return {};
      const QString v = SensorAnswers.front();
      if (SensorAnswers.size() > 1) SensorAnswers.pop_front();
      return v.isEmpty() ? std::vector<QByteArray>{} : reply(v);
    }
    if (m == "SR") {
      // "SR axis light stop speed n 3 gain": n readings from here to stop along the axis.
      const bool alongX = arg(1) == 1;
      const int stop = arg(3), n = arg(5);
      const int start = alongX ? X : Y;
      Data.clear();
      for (int k = 1; k <= n; ++k) {
        const double p = start + double(k) * (stop - start) / n;
        Data.push_back(alongX ? Reflection(p, Y) : Reflection(X, p));
      }
      Data.push_back(start);
      Data.push_back(stop);
      (alongX ? X : Y) = stop;
      ++nScans;
      return {};
    }
    if (m == "RD") return TScriptedController::DataLines(Data, 50);
    return {};
  }

  std::vector<int> Data;
  int nScans = 0;
};
