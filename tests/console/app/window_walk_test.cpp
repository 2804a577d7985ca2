// Every window of the screenshots run, walked in one process on the simulated controller: each
// text of a label, button, group title, tab, header section or list item fits its control and
// overlaps no other text, and every dialog's Enter, Esc and frame close keep to the dialog keys.
#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "console/app/screenshots.h"
#include "console/app/startup.h"
#include "console/main_window/frm_helmdeck.h"
#include "console/main_window/helmdeck_logic.h"
#include "link/config_record.h"
#include "link/in_ctr.h"
#include "support/sim_fixture.h"
#include "widgets/multi_row_tabs.h"
#include "widgets/window_shot.h"

namespace {

QString WalkWindowName(const QWidget& w) {
  return QStringLiteral("%1 \"%2\"").arg(w.objectName(), w.windowTitle());
}

// Drops an ampersand unless another follows it, which gives the text as drawn: "&File" becomes
// "File", and "Save && close" becomes "Save & close", since only the second of the pair goes.
QString WalkCaption(QString text) {
  text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return text;
}

// The widest line counts, since a text with line breaks is drawn as separate lines; an empty text
// gives 0.
int WalkTextWidth(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
  return w;
}

// The texts of one shown window that do not fit, or that overlap.
class TTextWalk {
public:
  // Keeps a reference, so the window must outlive the walk.
  explicit TTextWalk(QWidget& window) : window(window) {}

  // Walk fills both lists first: the cut texts go straight to the faults, the places of the texts
  // are then compared pair by pair. Neither list is cleared, so an object serves one call; a
  // second would report the cut texts again.
  QStringList Faults() {
    Walk(window);
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = i + 1; j < texts.size(); ++j) {
        const TText& a = texts[i];
        const TText& b = texts[j];
        // A text inside a control that has a text of its own, such as a label in a titled group,
        // lies over its owner by design and is no fault.
        if (a.owner->isAncestorOf(b.owner) || b.owner->isAncestorOf(a.owner)) continue;
        // Rectangles that only touch do not intersect: with x from 0 to 9 and from 10 to 19 they
        // share no pixel.
        if (a.rect.intersects(b.rect))
          faults << QStringLiteral("\"%1\" overlaps \"%2\"").arg(a.text, b.text);
      }
    return faults;
  }

private:
  // The owner is kept for the ancestor test in Faults.
  struct TText {
    const QWidget* owner;
    QString text;
    QRect rect;  // in window coordinates
  };

  // The two sizes are widths, except for a word-wrapped label, where they are heights.
  void Cut(const QString& kind, const QString& text, int need, int have) {
    faults << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(kind, text).arg(need).arg(have);
  }
  // Takes a rectangle in the owner's coordinates and moves it to the window's, so that texts of
  // different parents can be compared: (2, 0) in a control at (100, 40) becomes (102, 40). Blank
  // texts and empty areas are dropped, as they cannot cover anything.
  void Keep(const QWidget* owner, const QString& text, const QRect& local) {
    if (text.trimmed().isEmpty() || local.isEmpty()) return;
    texts.push_back({owner, text, QRect(owner->mapTo(&window, local.topLeft()), local.size())});
  }

  // Goes down depth first through what the window shows at this moment, so the pages behind the
  // current tab are passed over with all they hold. A child that is a window of its own has its
  // own coordinates and is passed over too.
  void Walk(QWidget& w) {
    for (QWidget* c : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!c->isVisibleTo(&window) || c->isWindow()) continue;
      Look(*c);
      Walk(*c);
    }
  }

  // The first matching kind decides, and other widgets are ignored. Labels, buttons and group
  // titles are checked for fit and kept for the overlap test; tabs, header sections and list items
  // are checked for fit alone.
  void Look(QWidget& c) {
    const QFontMetrics fm = c.fontMetrics();
    if (auto* l = qobject_cast<QLabel*>(&c)) {
      // Rich text is left out because plain font metrics would count its tags as drawn characters.
      if (l->text().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())) return;
      const QString text = l->buddy() || l->text().contains(QLatin1Char('&')) ? WalkCaption(l->text()) : l->text();
      const QRect area = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
      // A wrapped text takes more lines instead of more width, so its height decides: three lines
      // of 15 px need 45 and do not fit an area 30 px high.
      if (l->wordWrap()) {
        const QRect need = fm.boundingRect(area, int(l->alignment()) | Qt::TextWordWrap, text);
        if (need.height() > area.height()) Cut(QStringLiteral("label"), text, need.height(), area.height());
        Keep(l, text, need & area);
        return;
      }
      const int need = WalkTextWidth(fm, text);
      if (need > area.width()) Cut(QStringLiteral("label"), text, need, area.width());
      // Only the place the text itself takes is kept: 40 px of right-aligned text in a 100 px area
      // leave the first 60 free for a neighbour. Clipping to the area keeps a text that is too
      // long from being reported as an overlap as well.
      Keep(l, text, QStyle::alignedRect(l->layoutDirection(), l->alignment(), QSize(need, fm.height()), area) & area);
      return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(&c)) {
      if (b->text().isEmpty()) return;
      const QString text = WalkCaption(b->text());
      if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
        // The size hint covers the indicator and its gap as well as the text, which the text width
        // alone would miss.
        if (b->sizeHint().width() > b->width()) Cut(QStringLiteral("check box"), text, b->sizeHint().width(), b->width());
        Keep(b, text, QRect(0, 0, std::min(b->width(), b->sizeHint().width()), b->height()));
      } else if (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)) {
        // The text needs 6 px beyond its own width: one of 60 px asks for a button of 66. The
        // whole button is kept, so a text over its bare edge counts as an overlap too.
        const int need = WalkTextWidth(fm, text) + 6;
        if (need > b->width()) Cut(QStringLiteral("button"), text, need, b->width());
        Keep(b, text, b->rect());
      }
      return;
    }
    if (auto* g = qobject_cast<QGroupBox*>(&c)) {
      if (g->title().isEmpty()) return;
      const QString text = WalkCaption(g->title());
      const int need = WalkTextWidth(fm, text) + (g->isCheckable() ? 20 : 0);
      if (need > g->width()) Cut(QStringLiteral("group"), text, need, g->width());
      // Only the strip of the title is kept, not the whole frame, so a neighbour that reaches into
      // the body of the group does not count as covering the title.
      Keep(g, text, QRect(0, 0, std::min(need, g->width()), fm.height()));
      return;
    }
    if (auto* t = qobject_cast<QTabBar*>(&c)) {
      for (int i = 0; i < t->count(); ++i) {
        if (!t->isTabVisible(i)) continue;
        const QString text = WalkCaption(t->tabText(i));
        // QTabBar::tabRect is not virtual, so a bar with several rows has to be asked through its
        // own TabRect.
        const auto* rows = dynamic_cast<TMultiRowTabBar*>(t);
        const QRect r = rows ? rows->TabRect(i) : t->tabRect(i);
        const int need = WalkTextWidth(fm, text) + 4;
        if (need > r.width()) Cut(QStringLiteral("tab"), text, need, r.width());
        if (!t->rect().contains(r)) faults << QStringLiteral("tab \"%1\" lies outside its bar").arg(text);
      }
      // QTabBar shows its scroll arrows when the tabs are wider than the bar; one fault is enough
      // for the pair of them.
      for (QToolButton* arrow : t->findChildren<QToolButton*>())
        if (arrow->isVisibleTo(t)) {
          faults << QStringLiteral("the tabs do not fit their bar (scroll arrows shown)");
          break;
        }
      return;
    }
    if (auto* h = qobject_cast<QHeaderView*>(&c)) {
      if (h->orientation() != Qt::Horizontal || !h->model()) return;
      const QFontMetrics hfm(h->font());
      // The style's margin stands on both sides of the caption, hence twice.
      const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
      for (int s = 0; s < h->count(); ++s) {
        // A hidden section has size 0 and would fail with any caption.
        if (h->isSectionHidden(s)) continue;
        const QString text = h->model()->headerData(s, Qt::Horizontal).toString();
        const int need = WalkTextWidth(hfm, text) + margin;
        if (!text.isEmpty() && need > h->sectionSize(s)) Cut(QStringLiteral("header"), text, need, h->sectionSize(s));
      }
      return;
    }
    if (auto* cb = qobject_cast<QComboBox*>(&c)) {
      QStyleOptionComboBox opt;
      opt.initFrom(cb);
      opt.editable = cb->isEditable();
      opt.frame = cb->hasFrame();
      // The room for an item is the edit field, without the frame and the arrow. Every item is
      // measured, not just the current one, since each may be chosen.
      const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
      for (int i = 0; i < cb->count(); ++i) {
        const QString text = cb->itemText(i);
        const int need = WalkTextWidth(fm, text);
        if (need > field.width()) Cut(QStringLiteral("item"), text, need, field.width());
      }
      return;
    }
  }

  QWidget& window;
  QStringList faults;
  std::vector<TText> texts;
};

// Captions of the buttons that confirm a dialog: the only ones Enter in a field may press.
bool ConfirmingCaption(const QString& caption) {
  static const QStringList ok{QStringLiteral("OK"), QStringLiteral("Accept changes"), QStringLiteral("Use the settings"),
                              QStringLiteral("Start")};
  // The whole caption must match, case included, once the ampersand and outer blanks are gone:
  // "&OK" confirms, "Start run" does not.
  return ok.contains(WalkCaption(caption).trimmed());
}

// Walk does the work of both tests: it writes the machine's files, starts the console, checks the
// texts at each shot and then the keys of the dialogs it met.
class WindowWalk : public TSimTest {
protected:
  // Must run before the start-up, which reads Tovix.cfg. The names and numbers in the record and
  // in the INI files agree, so the windows have real, long texts to show.
  void WriteMachine(int headType) {
    Config.nHeadType = uint8_t(headType);
    Config.bFltChanger = true;
    Config.bDetChanger = true;
    const char* lower[] = {"Hoya U-340 7.5 mm", "Schott BG-39 2 mm", "Neutral density 1 %", "Empty"};
    const char* upper[] = {"Empty", "Schott GG-420 3 mm", "Semrock 414/46", "Empty"};
    for (int i = 1; i <= 4; ++i) {
      // The record's places count from 1 and the arrays from 0: place 1 takes lower[0].
      Config.sFlt1Name[i] = QString::fromLatin1(lower[i - 1]);
      Config.sFlt2Name[i] = QString::fromLatin1(upper[i - 1]);
      Config.unFlt1ID[i] = uint16_t(i);
      Config.unFlt2ID[i] = uint16_t(i);
    }
    Config.sDetName[1] = QStringLiteral("EMI 9235QB");
    Config.sDetName[2] = QStringLiteral("Hamamatsu H7421-40");
    Config.sDetName[3] = QStringLiteral("EMI 9235QB UV");
    for (int i = 1; i <= 3; ++i) Config.nDetID[i] = uint8_t(i);
    for (int ls : {0, 2, 4, 11}) Config.bLSInstalled[ls] = true;
    QString error;
    // A failed ASSERT leaves this method only, so the caller has to look at HasFatalFailure
    // itself.
    ASSERT_TRUE(SaveConfigRecord(machine.Maker() + "/Tovix.cfg", Config, &error)) << error.toStdString();
    TTempMachine::WriteFile(machine.Maker() + "/R_FLTDET.INI",
                            "[Common]\r\nNofFilters=3\r\nNofDet=2\r\nNofDetF=1\r\n"
                            "[Flt1]\r\nID=1\r\nName=Hoya U-340 7.5 mm\r\n[Flt2]\r\nID=2\r\nName=Schott BG-39 2 mm\r\n"
                            "[Flt3]\r\nID=3\r\nName=Neutral density 1 %\r\n"
                            "[Det1]\r\nID=1\r\nName=EMI 9235QB\r\nExNoiseFactor=1\r\n"
                            "[Det2]\r\nID=2\r\nName=Hamamatsu H7421-40\r\nExNoiseFactor=1.3\r\n"
                            "[DetF1]\r\nID=3\r\nName=EMI 9235QB UV\r\nExNoiseFactor=1\r\n");
    TTempMachine::WriteFile(machine.Maker() + "/U_FLT.INI", "[Common]\r\nNofFilters=1\r\n[Flt1]\r\nID=10007\r\nName=Own long-pass filter 5 mm\r\n");
  }

  // Runs the screenshots with every window handed to the walk; the faults, each with its window.
  void Walk(int headType, QStringList& textFaults, QList<QPointer<QDialog>>& dialogs) {
    // The simulated controller and the record get the same head type.
    sim->SetParam(115, QString::number(headType));
    WriteMachine(headType);
    if (HasFatalFailure()) return;
    // Owns the windows, which are freed when this method returns; the dialogs are therefore held
    // in QPointers, which turn null by themselves.
    THelmdeckStartup s;
    ASSERT_TRUE(s.Start()) << prompter.Texts().join(" | ").toStdString();
    // The walk's console holds a lock of the test's own, never the one of a console the user
    // runs on this machine (which it would ask to come forward instead of starting).
    EXPECT_TRUE(TSingleInstance(kApplicationTitle).LockPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"))
        << TSingleInstance(kApplicationTitle).LockPath().toStdString();
    EXPECT_TRUE(qEnvironmentVariable("XDG_RUNTIME_DIR").startsWith(QDir::tempPath() + "/"));
    EXPECT_TRUE(QFileInfo::exists(TSingleInstance(kApplicationTitle).LockPath()));
    ASSERT_NE(frmHelmdeck, nullptr);
    WatchPort([] {
      return frmHelmdeck && frmHelmdeck->Logic().HostLink() ? frmHelmdeck->Logic().HostLink()->Ser.get() : nullptr;
    });
    int shots = 0;
    SetWindowShotHandler([&](QWidget& w, const QString& path) {
      ++shots;
      w.grab();  // laid out as the picture shows it
      // Equal faults are listed once per shot; a window shot again under another file name lists
      // them again.
      QStringList seen;
      for (const QString& f : TTextWalk(w).Faults())
        if (!seen.contains(f)) {
          seen << f;
          textFaults << QStringLiteral("%1 (%2): %3").arg(WalkWindowName(w), QFileInfo(path).fileName(), f);
        }
      // A dialog may be shot several times, but its keys are checked once.
      if (auto* d = qobject_cast<QDialog*>(&w))
        if (!dialogs.contains(d)) dialogs << d;
      return true;
    });
    frmHelmdeck->show();
    QTemporaryDir pictures(QDir::tempPath() + QStringLiteral("/window-walk-XXXXXX"));  // the title holds a slash
    if (headType == 1) qputenv("HELMDECK_SCREENSHOTS_PREFIX", "automated-");
    const bool ok = TakeScreenshots(*frmHelmdeck, pictures.path());
    // Unset at once, so that the prefix does not reach a later test in this process.
    qunsetenv("HELMDECK_SCREENSHOTS_PREFIX");
    // The handler refers to locals of this method and must be gone before they are.
    SetWindowShotHandler(nullptr);
    EXPECT_TRUE(ok);
    // Guards against an empty pass: without shots no text would be looked at and the fault list
    // would be empty too. Head type 1 has to give at least 9, the other at least 31.
    EXPECT_GT(shots, headType == 1 ? 8 : 30);
    // The dialogs' keys, on those that still exist.
    for (const QPointer<QDialog>& d : dialogs)
      if (d) CheckKeys(*d);
    WatchPort(nullptr);
  }
  void TearDown() override {
    TSimTest::TearDown();
    // The start-up gives the application a name with a slash, and temporary folders named after it
    // could not be made in the next test.
    QCoreApplication::setApplicationName(QStringLiteral("window_walk_test"));
  }

  // Enter is judged by the default button, without pressing it; Esc and the frame close are really
  // carried out. A dialog without a default button passes the first check.
  void CheckKeys(QDialog& d) {
    SCOPED_TRACE(WalkWindowName(d).toStdString());
    d.show();
    QCoreApplication::processEvents();
    QList<QPushButton*> buttons;
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->isVisibleTo(&d) && b->window() == &d) buttons << b;
    QPushButton* cancel = nullptr;
    for (QPushButton* b : buttons) {
      if (b->isDefault()) {
        EXPECT_TRUE(ConfirmingCaption(b->text())) << "Enter in a field presses \"" << b->text().toStdString() << "\"";
      }
      if (WalkCaption(b->text()).startsWith(QStringLiteral("Cancel"))) cancel = b;
    }
    // With no Cancel button there is nothing Esc and close could be measured against.
    if (!cancel) {
      d.hide();
      return;
    }
    const std::function<void()> ends[] = {[&] { QTest::keyClick(&d, Qt::Key_Escape); }, [&] { d.close(); }};
    for (const auto& end : ends) {
      // The first way of ending has hidden the dialog, so it is shown again for the second.
      if (!d.isVisible()) d.show();
      QSignalSpy pressed(cancel, &QAbstractButton::clicked);
      end();
      // Exactly one press: 0 means the dialog closed past its Cancel button, 2 that one ending ran
      // the cancel steps twice.
      EXPECT_EQ(pressed.count(), 1) << "Esc or close is not \"" << cancel->text().toStdString() << "\"";
      EXPECT_FALSE(d.isVisible());
    }
    d.hide();
  }
};

}  // namespace

TEST_F(WindowWalk, EveryWindowOfTheClassicHeadIsReadableAndEveryDialogKeepsTheKeys) {
  QStringList faults;
  QList<QPointer<QDialog>> dialogs;
  Walk(0, faults, dialogs);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  // Counts the dialogs met, including those freed since, whose entries are null by now but stay in
  // the list.
  EXPECT_GE(dialogs.size(), 10);
}

TEST_F(WindowWalk, EveryTabOfTheAutomatedHeadIsReadable) {
  QStringList faults;
  QList<QPointer<QDialog>> dialogs;
  // Head type 1 makes Walk set the screenshots prefix, so fewer shots are asked for; the keys of
  // the dialogs met are checked here as well.
  Walk(1, faults, dialogs);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

#endif
