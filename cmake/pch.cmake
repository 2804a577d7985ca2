# Precompiled headers: the standard library, Qt and GoogleTest are parsed once per build folder
# instead of once per source file. Three header sets, each precompiled by a small target of its
# own and reused by every target of its kind:
#   hd_pch_core     the standard library and Qt Core (platform, link, model, tools)
#   hd_pch_widgets  that and Qt Gui and Widgets (the layers from widgets on, the programs, bench/)
#   hd_pch_test     that and GoogleTest and Qt Test (every test program, the test support)
# Only headers from outside the source tree belong here: a project header in a set would make
# every user of the set rebuild when it changes. A source file still includes what it uses (the
# fuzz targets build without these).
# Off by default. Measured on the build machine (processor seconds per compile): loading a
# precompiled set costs kernel time in proportion to its size (some 2 s for the test set's 220 MB),
# so the sets below save little or nothing; a set of only GoogleTest and a few Qt Core headers saved
# 35-45 % of a test compile at -O0 and 13 % of a layer source at -O2. Unity mode (HELMDECK_UNITY)
# saves more than either (a layer's batch of six sources at -O2 in a third of their time apart),
# and CI uses it.
option(HELMDECK_PCH "Precompiled headers for the standard library, Qt and GoogleTest" OFF)

set(HELMDECK_PCH_CORE
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <exception>
  <functional> <limits> <map> <memory> <mutex> <optional> <ostream> <set> <stdexcept> <string>
  <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
  <QList> <QLocale> <QMap> <QObject> <QRegularExpression> <QString> <QStringList> <QTextStream>
  <QTimer> <QVariant> <QVector>)
set(HELMDECK_PCH_WIDGETS ${HELMDECK_PCH_CORE}
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QEvent> <QFormLayout> <QGridLayout>
  <QGroupBox> <QHBoxLayout> <QHeaderView> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QPainter>
  <QPixmap> <QProgressBar> <QPushButton> <QRadioButton> <QSpinBox> <QTableWidget> <QVBoxLayout>
  <QWidget>)
set(HELMDECK_PCH_TEST ${HELMDECK_PCH_WIDGETS}
  <gtest/gtest.h> <QProcess> <QStandardPaths> <QTemporaryDir> <QTest> <QThread>)

# Defines hd_pch_<kind> with the given header set and libraries (whose compile definitions must be
# those of the targets that reuse it, as far as the headers look at them).
function(helmdeck_pch_target kind headers)
  if(NOT HELMDECK_PCH)
    return()
  endif()
  add_library(hd_pch_${kind} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
  set_target_properties(hd_pch_${kind} PROPERTIES AUTOMOC OFF)
  target_link_libraries(hd_pch_${kind} PRIVATE ${ARGN})
  target_precompile_headers(hd_pch_${kind} PRIVATE ${headers})
endfunction()

# A target compiles with the header set of its kind (core, widgets or test).
function(helmdeck_use_pch target kind)
  if(HELMDECK_PCH AND TARGET hd_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM hd_pch_${kind})
  endif()
endfunction()
