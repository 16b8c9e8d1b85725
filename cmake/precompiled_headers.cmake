# Precompiled headers: most of a cold build's time went into reading the same Qt and QCoro
# headers again for every source. Each group of targets compiled with the same flags
# shares one precompiled header (a precompiled header only serves a compile whose flags
# and definitions match those it was made with):
#   vantrel_core          the core headers
#   vantrel_gui           the core and the widget headers
#   vantrel_test_support  the core and the test headers, reused by every core test
#   the first gui test    the core, widget and test headers, reused by every gui test
# Only headers of Qt, QCoro and the standard library go in: a change to one of ours must
# not rebuild everything. VANTREL_PRECOMPILE_HEADERS=OFF builds without them.
# With clang (the fuzz build) they stay off: clang is handed the header's absolute path
# in the build folder behind -Xclang, which ccache does not make relative, so a second
# clone found none of the first one's objects in the cache.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_vantrel_pch_default OFF)
else()
  set(_vantrel_pch_default ON)
endif()
option(VANTREL_PRECOMPILE_HEADERS "Precompile the Qt and QCoro headers" ${_vantrel_pch_default})

set(VANTREL_PCH_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QLocale>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest> <QObject> <QPointer>
  <QProcess> <QRegularExpression> <QSet> <QStandardPaths> <QString> <QStringList>
  <QTimer> <QUrl> <QCoroTask> <QCoroTimer> <QCoroNetworkReply>
  <functional> <memory> <optional> <vector>)
set(VANTREL_PCH_GUI
  <QApplication> <QCheckBox> <QColor> <QComboBox> <QFrame> <QHBoxLayout> <QIcon> <QLabel>
  <QLineEdit> <QMenu> <QMouseEvent> <QPainter> <QPainterPath> <QPushButton> <QScrollArea>
  <QScrollBar> <QStackedWidget> <QToolButton> <QVBoxLayout> <QWidget>)
set(VANTREL_PCH_TEST
  <QSignalSpy> <QTemporaryDir> <QTest>)

# Gives `target` the precompiled header of its group: core, gui (core and widgets), test
# (core and test) or guitest (all three).
function(vantrel_precompile target group)
  if(NOT VANTREL_PRECOMPILE_HEADERS)
    return()
  endif()
  set(headers ${VANTREL_PCH_CORE})
  if(group MATCHES "gui")
    list(APPEND headers ${VANTREL_PCH_GUI})
  endif()
  if(group MATCHES "test")
    list(APPEND headers ${VANTREL_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# `target` uses the precompiled header of `host`, whose flags and definitions it shares.
function(vantrel_precompile_reuse target host)
  if(VANTREL_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()
