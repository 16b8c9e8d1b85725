#pragma once

#include "core/compare/folder_comparator.h"

#include <QColor>
#include <QHash>
#include <QPixmap>

class QPushButton;
class QToolButton;

namespace vantrel {

struct AppTheme;

// The colours the compare draws with. The light theme keeps the results' fixed colours on
// white; in the dark theme every text and icon is lifted until it reads with a contrast of
// at least 4.5:1 on each ground it can stand on (the rows, plain or selected, the toolbar),
// and the path bar's ground is darkened under its text.
struct CompareColors {
    QColor rowBack, folderBack, selectedBack, selectedFolderBack;
    QColor folderText;
    QColor toRight, toLeft, equal, notEqual, error;
    QColor toolBack, toolIcon, textButton, stopText;
    QColor pathBack, pathText;
    QColor headerBack;

    QColor result(FileComparisonType type) const;
};
CompareColors compareColors(const AppTheme &theme);

enum class CompareGlyph { toRight, toLeft, equal, notEqual, error, lower, upper, smallest, smaller, larger, largest };

// The small pictures of the compare in the colours of one theme. Each picture is drawn
// once and kept until the theme changes.
class CompareGlyphs {
public:
    explicit CompareGlyphs(const AppTheme &theme) { setTheme(theme); }

    // New colours; the pictures drawn in the old ones are dropped.
    void setTheme(const AppTheme &theme);
    const CompareColors &colors() const { return m_colors; }

    // A 20-pixel picture; `on` false greys it (a filter that is off).
    QPixmap pixmap(CompareGlyph glyph, bool on = true);
    // The middle cell's picture of a row: its result, or the error mark; none for a folder
    // row that was listed.
    QPixmap resultPixmap(const CompareItem &row);

private:
    QPixmap draw(CompareGlyph glyph, bool on) const;

    CompareColors m_colors;
    QHash<int, QPixmap> m_cache;
};

// A flat button whose text takes the compare's text-button colour; colourTextButton gives
// it the colour of another theme.
QPushButton *compareTextButton(const QString &objectName, const AppTheme &theme);
void colourTextButton(QPushButton *button, const AppTheme &theme);
// An auto-raised square button for a 20-pixel icon.
QToolButton *compareIconButton(const QString &objectName, int size);

} // namespace vantrel
