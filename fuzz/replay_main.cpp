// Replays a fuzz target's inputs without libFuzzer: every file named on the command line, or in a
// folder named there, goes once through LLVMFuzzerTestOneInput, in name order. The suite's
// sanitizer pass replays the seed corpora this way with the project's own compiler; scripts/fuzz
// explores with clang's libFuzzer.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const QFileInfo given(QFile::decodeName(argv[i]));
    QStringList files;
    if (given.isDir()) {
      for (const QFileInfo& f : QDir(given.filePath()).entryInfoList(QDir::Files, QDir::Name))
        files << f.filePath();
    } else {
      files << given.filePath();
    }
    for (const QString& path : files) {
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 2;
      }
      const QByteArray bytes = f.readAll();
      std::printf("%s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
      ++inputs;
    }
  }
  std::printf("%d inputs\n", inputs);
  return inputs > 0 ? 0 : 1;
}
