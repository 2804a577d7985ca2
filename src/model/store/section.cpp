#include "model/store/section.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "model/errors.h"
#include "model/store/file_progress.h"
#include "platform/cp1252.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

namespace {

// One line of the written file: line breaks inside a name or value would split the key into
// several lines (and could forge sections or keys), so they are written as blanks.
void AppendLine(QByteArray& out, const QString& line) {
  QByteArray bytes = ToAnsi(line);
  if (bytes.contains('\r') || bytes.contains('\n')) {
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
  }
  out.append(bytes);
  out.append("\r\n", 2);
}

QString FileError(const QString& what, const QString& path, const QString& reason) {
  return what + " \"" + path + "\": " + reason;
}

}  // namespace

TpxSection::TpxSection(const QString& FileName) : sFileName(FileName) { ReadFile(); }

TpxSection::~TpxSection() = default;

void TpxSection::ReadFile() {
  TProgressShown shown;
  QFile file(sFileName);
  if (!QFileInfo::exists(sFileName)) return;
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(FileError("Cannot open file", sFileName, file.errorString()).toStdString());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(FileError("Cannot read file", sFileName, file.errorString()).toStdString());
  file.close();

  // The lines: each ends at LF, a CR just before the LF belongs to the line end; text after the
  // last line end is a line of its own. An empty file counts as one line.
  std::vector<std::pair<qsizetype, qsizetype>> lines;  // start, length
  qsizetype start = 0;
  for (;;) {
    qsizetype lf = bytes.indexOf('\n', start);
    if (lf < 0) break;
    qsizetype end = (lf > start && bytes[lf - 1] == '\r') ? lf - 1 : lf;
    lines.emplace_back(start, end - start);
    start = lf + 1;
  }
  if (start < bytes.size()) lines.emplace_back(start, bytes.size() - start);
  // (Held below the count at which the step size would overflow.)
  const int count = int(std::clamp<qsizetype>(qsizetype(lines.size()), 1, 0x3fffffff));

  TFileProgress& progress = FileProgress();
  const int step = progress.GetStepSize(count, 0.4f, true);
  int counter = 1;
  QString section;
  for (const auto& [from, len] : lines) {
    if (len > 0) {
      const QString line = FromAnsi(bytes.constData() + from, len);
      const QChar first = line.at(0);
      if (first == u'[') {
        const qsizetype close = line.indexOf(u']');
        section = close < 0 ? QString() : line.mid(1, close - 1);
      } else if (first != u';') {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
          WriteString(section, QString(), line);
        else
          WriteString(section, line.left(eq), line.mid(eq + 1));
      }
    }
    ++counter;
    if (counter > step) {
      progress.StepIt();
      progress.ProcessMessages();
      counter = 1;
    }
  }
}

QByteArray TpxSection::Text() const {
  QByteArray out;
  for (const auto& sec : Sections) {
    AppendLine(out, u'[' + sec->sName + u']');
    for (const TIdent& id : sec->Idents) AppendLine(out, id.sIdent + u'=' + id.Value->IDVal);
  }
  return out;
}

void TpxSection::WriteFile() {
  // The text is taken in one piece first: events that run while the file is written may change
  // the store, but not the text being written.
  const QByteArray text = Text();
  TSafeFile file(sFileName);
  if (!file.Open())
    throw EInOutError(FileError("Cannot create file", sFileName, file.ErrorString()).toStdString());
  TFileProgress& progress = FileProgress();
  constexpr qsizetype kChunk = 64 * 1024;
  for (qsizetype pos = 0; pos < text.size(); pos += kChunk) {
    if (!file.Write(text.constData() + pos, qMin(kChunk, text.size() - pos))) break;
    progress.ProcessMessages();
  }
  if (!file.Commit())
    throw EInOutError(FileError("Cannot write file", sFileName, file.ErrorString()).toStdString());
}

int TpxSection::IndexOfSection(const QString& Section) {
  const QString key = Section.toCaseFolded();
  auto it = SectionIndex.constFind(key);
  if (it != SectionIndex.constEnd()) return it.value();
  auto entry = std::make_unique<TSectionEntry>();
  entry->sName = Section;
  Sections.push_back(std::move(entry));
  const int index = int(Sections.size()) - 1;
  SectionIndex.insert(key, index);
  return index;
}

const TpxSection::TSectionEntry* TpxSection::FindSection(const QString& Section) const {
  auto it = SectionIndex.constFind(Section.toCaseFolded());
  return it == SectionIndex.constEnd() ? nullptr : Sections[size_t(it.value())].get();
}

void TpxSection::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
  TSectionEntry& sec = *Sections[size_t(IndexOfSection(Section))];
  const QString key = Ident.toCaseFolded();
  auto found = sec.Index.find(key);
  if (found != sec.Index.end()) {
    sec.Idents.erase(found.value());
    sec.Index.erase(found);
  }
  sec.Idents.push_back(TIdent{Ident, std::make_unique<TpxIDVal>(TpxIDVal{Value})});
  sec.Index.insert(key, std::prev(sec.Idents.end()));
}

void TpxSection::WriteInteger(const QString& Section, const QString& Ident, int Value) {
  WriteString(Section, Ident, QString::number(Value));
}

void TpxSection::WriteByte(const QString& Section, const QString& Ident, uint8_t Value) {
  WriteString(Section, Ident, QString::number(unsigned(Value)));
}

void TpxSection::WriteBool(const QString& Section, const QString& Ident, bool Value) {
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TpxSection::ReadString(const QString& Section, const QString& Ident,
                               const QString& Default) {
  const TSectionEntry& sec = *Sections[size_t(IndexOfSection(Section))];
  auto found = sec.Index.constFind(Ident.toCaseFolded());
  return found == sec.Index.constEnd() ? Default : found.value()->Value->IDVal;
}

void TpxSection::NoteNotWholeNumber(const QString& Section, const QString& Ident,
                                    const QString& text) {
  QString shown;
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      shown += QStringLiteral("<0x%1>").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
    else
      shown += c;
  }
  NotWholeNumbers << "[" + Section + "] " + Ident + " \"" + shown + "\" is not a whole number";
}

int TpxSection::ReadInteger(const QString& Section, const QString& Ident, int Default) {
  const QString text = ReadString(Section, Ident, QString::number(Default));
  int value = 0;
  if (TryStrToInt(text, value)) return value;
  NoteNotWholeNumber(Section, Ident, text);
  return Default;
}

uint8_t TpxSection::ReadByte(const QString& Section, const QString& Ident, uint8_t Default) {
  const QString text = ReadString(Section, Ident, QString::number(unsigned(Default)));
  int value = 0;
  if (!TryStrToInt(text, value)) {
    NoteNotWholeNumber(Section, Ident, text);
    return Default;
  }
  if (value < 0 || value > 255)
    throw ERangeError(("Range check error: [" + Section + "] " + Ident + "=" + text).toStdString());
  return uint8_t(value);
}

void TpxSection::WriteFloat(const QString& Section, const QString& Ident, double Value) {
  WriteString(Section, Ident, FloatToStr(Value));
}

double TpxSection::ReadFloat(const QString& Section, const QString& Ident, double Default) {
  double value = 0;
  return TryStrToFloat(ReadString(Section, Ident, QString()), value) ? value : Default;
}

bool TpxSection::ReadBool(const QString& Section, const QString& Ident, bool Default) {
  const QString text =
      ReadString(Section, Ident, Default ? QStringLiteral("1") : QStringLiteral("0"));
  if (text == u"1") return true;
  if (text == u"0") return false;
  return Default;
}

void TpxSection::EraseSection(const QString& Section) {
  const QString key = Section.toCaseFolded();
  EraseSections([&](const QString& name) { return name.toCaseFolded() == key; });
}

int TpxSection::EraseSections(const std::function<bool(const QString&)>& which) {
  // One pass and one new index, however many sections go.
  const size_t before = Sections.size();
  Sections.erase(std::remove_if(Sections.begin(), Sections.end(),
                                [&](const std::unique_ptr<TSectionEntry>& sec) { return which(sec->sName); }),
                 Sections.end());
  if (Sections.size() == before) return 0;
  SectionIndex.clear();
  for (int i = 0; i < int(Sections.size()); ++i) SectionIndex.insert(Sections[size_t(i)]->sName.toCaseFolded(), i);
  return int(before - Sections.size());
}

QString TpxSection::SectionName(int index) const {
  return index >= 0 && index < Count() ? Sections[size_t(index)]->sName : QString();
}

QStringList TpxSection::SectionNames() const {
  QStringList names;
  names.reserve(Count());
  for (const auto& sec : Sections) names << sec->sName;
  return names;
}

bool TpxSection::SectionExists(const QString& Section) const {
  return FindSection(Section) != nullptr;
}

bool TpxSection::ValueExists(const QString& Section, const QString& Ident) const {
  const TSectionEntry* sec = FindSection(Section);
  return sec && sec->Index.contains(Ident.toCaseFolded());
}

QStringList TpxSection::Idents(const QString& Section) const {
  QStringList names;
  if (const TSectionEntry* sec = FindSection(Section))
    for (const TIdent& id : sec->Idents) names << id.sIdent;
  return names;
}
