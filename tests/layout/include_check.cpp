/*
 * Checks the quoted includes of a source tree against an ordered list of layers and returns each
 * breach with its file, line and reason. CheckIncludes walks src/ first, where a layer's place in
 * the list decides what it may include, and then the folders under tools/, which have stricter
 * rules. Both passes get their files and include lines from the same helpers and compare the first
 * folder of the path. The text is read line by line without preprocessing, so includes inside an
 * inactive #if count too.
 */
#include "layout/include_check.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

QString TIncludeBreach::Text() const {
  // The last arg() fills %3 and %4 together, so a percent sign in the include path is not taken
  // for a place marker.
  return QStringLiteral("%1:%2: #include \"%3\": %4").arg(sFile).arg(nLine).arg(sInclude, sReason);
}

namespace {

struct TInclude {
  int nLine;
  QString sPath;
};

QList<TInclude> ReadIncludes(const QString& path) {
  QList<TInclude> result;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return result;
  // Anchored at the start of the line, so an include behind // is skipped; the form with angle
  // brackets does not match either.
  static const QRegularExpression re(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
  int line = 0;
  while (!f.atEnd()) {
    ++line;
    const QString text = QString::fromUtf8(f.readLine());
    const auto m = re.match(text);
    if (m.hasMatch()) result.push_back({line, m.captured(1)});
  }
  return result;
}

QStringList SourceFiles(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // The iterator promises no order; sorting keeps the list of breaches the same from run to run.
  files.sort();
  return files;
}

// A path without a slash comes back whole, so "main.cpp" is its own first part.
QString FirstPart(const QString& path) { return path.section(QLatin1Char('/'), 0, 0); }

}  // namespace

QList<TIncludeBreach> CheckIncludes(const QString& root, const QStringList& layers) {
  QList<TIncludeBreach> breaches;
  const QDir top(root);
  QStringList tools;
  for (const QString& t : QDir(top.filePath(QStringLiteral("tools"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    tools << t;

  // src/: a file of layer L includes only L and the layers before it; never a tool.
  for (const QString& file : SourceFiles(top.filePath(QStringLiteral("src")))) {
    const QString rel = top.relativeFilePath(file);           // src/<layer>/...
    const QString inSrc = rel.mid(4);
    const bool atTop = !inSrc.contains(QLatin1Char('/'));    // src/main.cpp: the program, above all
    // A file directly in src/ ranks one past the last layer, so no target can be later than it. An
    // unlisted folder gives -1.
    const int own = atTop ? int(layers.size()) : int(layers.indexOf(FirstPart(inSrc)));
    for (const TInclude& inc : ReadIncludes(file)) {
      const QString first = FirstPart(inc.sPath);
      const int target = int(layers.indexOf(first));
      TIncludeBreach b{rel, inc.nLine, inc.sPath, {}};
      // Has to come first: the later branch reads layers[own], which needs an index that is not
      // negative.
      if (own < 0) {
        b.sReason = QStringLiteral("the folder src/%1 is not a layer").arg(FirstPart(inSrc));
      } else if (tools.contains(first) || first == QLatin1String("tools")) {
        b.sReason = QStringLiteral("src/ must not know tools/");
      } else if (target < 0) {
        if (!inc.sPath.contains(QLatin1Char('/')) && !QFile::exists(QFileInfo(file).dir().filePath(inc.sPath)))
          continue;  // generated headers lie in the build folder
        if (!inc.sPath.contains(QLatin1Char('/'))) continue;  // a file beside the includer
        b.sReason = QStringLiteral("\"%1\" is not a layer").arg(first);
      } else if (target > own) {
        b.sReason = QStringLiteral("layer %1 includes the later layer %2")
                        .arg(atTop ? QStringLiteral("(program)") : layers[own], first);
      } else {
        continue;
      }
      breaches << b;
    }
  }

  // tools/<tool>/: the tool's own files and src/platform only; the sequence-run harness drives
  // the program's runner and may use every layer (never another tool).
  for (const QString& tool : tools) {
    const bool harness = tool == QLatin1String("run-sequence");
    for (const QString& file : SourceFiles(top.filePath(QStringLiteral("tools/") + tool))) {
      const QString rel = top.relativeFilePath(file);
      for (const TInclude& inc : ReadIncludes(file)) {
        const QString first = FirstPart(inc.sPath);
        // A path without a slash counts as the tool's own file.
        if (first == tool || first == QLatin1String("platform") || !inc.sPath.contains(QLatin1Char('/')))
          continue;
        if (harness && layers.contains(first)) continue;
        TIncludeBreach b{rel, inc.nLine, inc.sPath, {}};
        b.sReason = layers.contains(first)
                        ? QStringLiteral("a tool uses src/platform and nothing above it")
                        : QStringLiteral("a tool does not include another tool");
        breaches << b;
      }
    }
  }
  return breaches;
}
