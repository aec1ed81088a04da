# Precompiled headers. Nearly every file includes the same Qt, QCoro and JSON headers; parsing
# them once per kind of compile flags instead of once per file is most of what a clean build
# saves. GCC only takes a precompiled header built with the same defines and options, so there is
# one per kind: the core library, the UI library, the tests (built by the test support library and
# reused by every test) and the benchmarks (built by the benchmark support library and reused by
# every benchmark).
# -Winvalid-pch (added by CMake) warns when a file cannot use it; it then compiles the headers
# as usual, so a mismatch costs time, never correctness. They belong to the build for speed
# (ZINTRA_UNITY_BUILD): without it no header is forced into a file, so each file has to include
# what it uses.

set(ZINTRA_PCH_CORE
  <algorithm> <chrono> <functional> <memory> <optional> <stdexcept> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QPointer>
  <QString> <QStringList> <QTimer> <QUrl> <QVariant>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>)

set(ZINTRA_PCH_UI ${ZINTRA_PCH_CORE}
  <QApplication> <QColor> <QComboBox> <QDialog> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit>
  <QPainter> <QPlainTextEdit> <QPushButton> <QScrollArea> <QToolButton> <QVBoxLayout> <QWidget>)

set(ZINTRA_PCH_TESTS ${ZINTRA_PCH_UI} <QtTest> <QTemporaryDir> <QSignalSpy>)

# In the build for speed, gives `target` the precompiled header `list`, or, with `FROM donor`,
# reuses the donor's.
function(zintra_precompile target)
  if(NOT ZINTRA_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(arg "" "FROM" "HEADERS" ${ARGN})
  if(arg_FROM)
    target_precompile_headers(${target} REUSE_FROM ${arg_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${arg_HEADERS})
  endif()
endfunction()
