#pragma once

#include "core/compare/compare_rows.h"
#include "core/engine/file_operation_type.h"
#include "gui/compare/compare_style.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace vantrel {

struct AppTheme;

// The compare's toolbar: the display filters, the folder steps, the two copy buttons and
// the find tool (Count/Size, its four steps and its slider). The filters, the find mode and
// the find steps act on the rows themselves; the rest is asked of the owner by signal.
class CompareToolbar : public QWidget {
    Q_OBJECT
public:
    CompareToolbar(CompareRows *rows, CompareGlyphs *glyphs, QWidget *parent = nullptr);

    // Shows the rows' filters, find mode and slider position; while copies run its controls
    // are disabled.
    void showState(bool copying);
    // Draws the pictures and the Count/Size selector again in the colours of `theme` (the
    // glyphs already hold its colours).
    void applyTheme(const AppTheme &theme);

Q_SIGNALS:
    // A folder step or a find step picked a row to bring into view.
    void scrollRequested(std::optional<int> position);
    void copyRequested(FileOperationType direction);
    // The copy direction under the pointer (none when it leaves the copy buttons).
    void hoverChanged(FileOperationType direction);
    // The filters or the find mode changed.
    void changed();

private:
    void addFilters(QHBoxLayout *h);
    void addNavigation(QHBoxLayout *h);
    void addCopyButtons(QHBoxLayout *h);
    void addFindTool(QHBoxLayout *h);
    QWidget *buildModeSelector();
    QWidget *buildSlider();
    void addFindButton(QHBoxLayout *h, const char *name, CompareGlyph glyph,
                       std::function<std::optional<int>(CompareRows &)> step);
    void retranslate();

    struct FilterButton {
        QToolButton *button;
        CompareRows::Filter filter;
        CompareGlyph glyph;
        int shownOn = -1; // the state its icon shows; -1 before the first or after a change of theme
    };

    CompareRows *m_rows;
    CompareGlyphs *m_glyphs;
    bool m_copying = false;
    QLabel *m_display = nullptr;
    QLabel *m_navigate = nullptr;
    QLabel *m_find = nullptr;
    QList<FilterButton> m_filters;
    QToolButton *m_lower = nullptr;
    QToolButton *m_upper = nullptr;
    QWidget *m_copyRight = nullptr;
    QWidget *m_copyLeft = nullptr;
    QPushButton *m_modeCount = nullptr;
    QPushButton *m_modeSize = nullptr;
    QList<QToolButton *> m_findButtons;
    QSlider *m_slider = nullptr;
    QLabel *m_sliderLow = nullptr;
};

} // namespace vantrel
