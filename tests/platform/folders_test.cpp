// The machine's folders: the root refused in any spelling, folders cleaned and made absolute,
// joined paths that stay inside and never reach the root.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/folders.h"

namespace {

// Sets (or unsets, for nullptr) one variable for its lifetime.
class TScopedVariable {
public:
  // The members are initialised in the order they are declared, before the body runs, so the old
  // value is read before the environment changes.
  TScopedVariable(const char* name, const char* value)
      : sName(name), Old(qgetenv(name)), bHad(qEnvironmentVariableIsSet(name)) {
    // Only nullptr unsets; an empty text is still set, which keeps the "" case of the root test
    // apart from the defaults.
    if (value) qputenv(name, value);
    else qunsetenv(name);
  }
  ~TScopedVariable() {
    if (bHad) qputenv(sName, Old);
    else qunsetenv(sName);
  }

private:
  const char* sName;
  QByteArray Old;
  // qgetenv gives an empty array for an unset variable and an empty one alike, so this flag tells
  // the destructor whether to set it again or remove it.
  bool bHad;
};

// Runs with another current folder.
class TScopedCurrent {
public:
  // The current folder belongs to the whole process, so the old one is read first and put back
  // when the scope ends, even if an ASSERT returns early.
  explicit TScopedCurrent(const QString& folder) : sOld(QDir::currentPath()) { QDir::setCurrent(folder); }
  ~TScopedCurrent() { QDir::setCurrent(sOld); }

private:
  QString sOld;
};

}  // namespace

TEST(Folders, RootInAnySpellingIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::link("/", dir.filePath("toroot")));
  // Named arrays, because the value list below holds raw pointers into them. The link leads to the
  // root only when it is resolved, not by cleaning its text.
  const QByteArray link = QFile::encodeName(dir.filePath("toroot"));
  const QByteArray linkSlash = link + "/./";
  for (const char* var : {"HELMDECK_COMMON_APPDATA", "HELMDECK_PROGRAM_FILES", "HELMDECK_PROGRAM_DIR"}) {
    for (const char* value : {"", "   ", "/", "//", "/./", "/..", "/../", "///.", "/tmp/..", link.constData(),
                              linkSlash.constData()}) {
      SCOPED_TRACE(std::string(var) + "=\"" + value + "\"");
      TScopedVariable v(var, value);
      if (QByteArray(var) == "HELMDECK_PROGRAM_DIR") {
        EXPECT_EQ(ProgramDir(), QString());
        EXPECT_THROW(RequireProgramDir(), EFolderError);
      } else {
        const int csidl = QByteArray(var) == "HELMDECK_COMMON_APPDATA" ? CSIDL_COMMON_APPDATA : CSIDL_PROGRAM_FILES;
        EXPECT_EQ(GetFolderPath(csidl), QString());
        // Caught by hand because the message is checked too: it must name the variable.
        try {
          RequireFolderPath(csidl);
          ADD_FAILURE() << "not refused";
        } catch (const EFolderError& e) {
          EXPECT_TRUE(QString::fromUtf8(e.what()).contains(var)) << e.what();
        }
      }
    }
  }
  // "." and a relative way up, taken from the root.
  TScopedCurrent cwd("/");
  for (const char* value : {".", "./", "tmp/..", "../.."}) {
    SCOPED_TRACE(value);
    TScopedVariable v("HELMDECK_COMMON_APPDATA", value);
    EXPECT_EQ(GetFolderPath(CSIDL_COMMON_APPDATA), QString());
    EXPECT_THROW(MakerFile("Tovix.cfg"), EFolderError);
  }
}

TEST(Folders, FoldersAreCleanedAndMadeAbsolute) {
  QTemporaryDir dir;
  // The canonical form, because the current folder is reported with links resolved, and a
  // temporary folder reached through a link would not match.
  const QString base = QDir(dir.path()).canonicalPath();
  TScopedCurrent cwd(base);
  struct TCase {
    QString value, folder;
  };
  const TCase cases[] = {
      {"/srv/velmar/", "/srv/velmar"},
      {"/srv//velmar/./data/", "/srv/velmar/data"},
      {"  /srv/velmar/x/..  ", "/srv/velmar"},
      {"/srv", "/srv"},
      {"machine/appdata", base + "/machine/appdata"},
      {"./machine//appdata/", base + "/machine/appdata"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    // The temporary bytes live to the end of this statement, which is enough: the constructor uses
    // the value at once and keeps only the name.
    TScopedVariable a("HELMDECK_COMMON_APPDATA", c.value.toUtf8().constData());
    TScopedVariable p("HELMDECK_PROGRAM_DIR", c.value.toUtf8().constData());
    EXPECT_EQ(GetFolderPath(CSIDL_COMMON_APPDATA), c.folder);
    EXPECT_EQ(MakerFile("Tovix.cfg"), c.folder + "/Velmar/Tovix.cfg");
    EXPECT_EQ(ProgramDir(), c.folder);
    EXPECT_EQ(RequireProgramDir(), c.folder);
  }
  // Defaults when the variables are not set; the program's folder is the executable's.
  TScopedVariable a("HELMDECK_COMMON_APPDATA", nullptr);
  TScopedVariable f("HELMDECK_PROGRAM_FILES", nullptr);
  TScopedVariable p("HELMDECK_PROGRAM_DIR", nullptr);
  EXPECT_EQ(GetFolderPath(CSIDL_COMMON_APPDATA), "/var/lib/helmdeck");
  EXPECT_EQ(GetFolderPath(CSIDL_PROGRAM_FILES), "/opt/helmdeck");
  EXPECT_EQ(GetFolderPath(0x05), QString());  // an identifier the program does not use
  EXPECT_THROW(RequireFolderPath(0x05), EFolderError);
  EXPECT_EQ(ProgramDir(), QDir::cleanPath(QCoreApplication::applicationDirPath()));
}

TEST(Folders, JoinPathStaysInsideAndNeverAtTheRoot) {
  struct TCase {
    const char* folder;
    const char* name;
    const char* path;
    bool inside;
  };
  // The path alone does not show a refusal: "/etc/passwd" lands below the folder as
  // "/srv/a/etc/passwd", yet inside is false. A blank folder gives an empty path, where a plain
  // join would yield "/TLQNLL.CMD" at the root.
  const TCase cases[] = {
      {"/srv/a", "TLQNLL.CMD", "/srv/a/TLQNLL.CMD", true},
      {"/srv/a/", "sub/x.ini", "/srv/a/sub/x.ini", true},
      {"/srv/a", "../b.ini", "/srv/b.ini", false},
      {"/srv/a", "/etc/passwd", "/srv/a/etc/passwd", false},
      {"/srv/a", "", "/srv/a", false},
      {"", "TLQNLL.CMD", "", false},
      {"  ", "TLQNLL.CMD", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
    // Starts as the opposite of the expected answer, so a call that leaves it untouched fails.
    bool inside = !c.inside;
    EXPECT_EQ(JoinPath(c.folder, c.name, &inside), QString(c.path));
    EXPECT_EQ(inside, c.inside);
  }
}
