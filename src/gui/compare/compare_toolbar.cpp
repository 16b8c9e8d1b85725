/*
 * Builds the compare's toolbar from left to right: result filters, folder navigation, copy buttons
 * and the find tool. A click changes or asks CompareRows, or only emits a signal; scrolling and
 * copying are left to whoever receives the signals. The click handlers do not refresh the buttons.
 * showState does that by reading filters, selection, find mode and slider position back from
 * CompareRows, so it has to be called after a change to them and when a copy starts or ends. Icons
 * come from the shared CompareGlyphs, which must hold the new theme before applyTheme runs here.
 */
#include "gui/compare/compare_toolbar.h"

#include "core/usage/usage_data_collector.h"
#include "gui/style/catalogue.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_icon_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

// The style sheet of one part of the two-part Count/Size selector: outlined in the primary
// colour, the part that is on filled with it.
QString modePartSheet(const AppTheme &t, bool first)
{
    // The dark theme's primary is lifted until it reads on the dialog; the part that is on
    // takes black or white on it, whichever reads better.
    const QColor line = compareColors(t).textButton;
    const QColor onLine = !t.isDark() ? t.onPrimary
        : contrastRatio(Qt::black, line) >= contrastRatio(Qt::white, line) ? QColor(Qt::black)
                                                                            : QColor(Qt::white);
    // The second part drops its left border so that the shared edge is one line, not two. The
    // sheet puts this text after the border rule, because border-left:none only takes effect when
    // it comes later.
    const QString corners = first ? QStringLiteral("border-top-left-radius:4px;border-bottom-left-radius:4px;")
                                  : QStringLiteral("border-top-right-radius:4px;border-bottom-right-radius:4px;"
                                                   "border-left:none;");
    // %1 is the outline and text colour, %2 the corners, %3 the text on a filled part and %4 the
    // disabled colour. The last rule keeps the chosen part filled while it is disabled, so the
    // mode can still be read.
    return QStringLiteral("QPushButton{border:1px solid %1;%2background:transparent;color:%1;"
                          "padding:0 6px;}"
                          "QPushButton:checked{background:%1;color:%3;}"
                          "QPushButton:disabled{border-color:%4;color:%4;}"
                          "QPushButton:checked:disabled{background:%4;color:%3;}")
        .arg(line.name(), corners, onLine.name(), t.hint.name());
}

} // namespace

CompareToolbar::CompareToolbar(CompareRows *rows, CompareGlyphs *glyphs, QWidget *parent)
    : QWidget(parent), m_rows(rows), m_glyphs(glyphs)
{
    setFixedHeight(40);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(3);
    // The order of these calls is the order on screen. They also create the widgets that
    // retranslate and applyTheme dereference, so both have to come after them.
    addFilters(h);
    addNavigation(h);
    addCopyButtons(h);
    addFindTool(h);
    applyTexts(this, [this] { retranslate(); });
    applyTheme(currentTheme());
}

void CompareToolbar::addFilters(QHBoxLayout *h)
{
    m_display = new QLabel;
    h->addWidget(m_display);
    const struct {
        CompareRows::Filter filter;
        CompareGlyph glyph;
        const char *event;
        const char *name;
    } filters[] = {
        {CompareRows::Filter::copyToRight, CompareGlyph::toRight, "compare_toggle_copy_to_right", "filterCopyToRight"},
        {CompareRows::Filter::copyToLeft, CompareGlyph::toLeft, "compare_toggle_copy_to_left", "filterCopyToLeft"},
        {CompareRows::Filter::equal, CompareGlyph::equal, "compare_toggle_equal", "filterEqual"},
        {CompareRows::Filter::notEqual, CompareGlyph::notEqual, "compare_toggle_not_equal", "filterNotEqual"},
        {CompareRows::Filter::errors, CompareGlyph::error, "compare_toggle_show_error", "filterErrors"},
    };
    for (const auto &f : filters) {
        auto *b = compareIconButton(QLatin1String(f.name), 25);
        // f is captured by copy because the table is local and gone by the time of a click; the
        // string literals it points to live on.
        connect(b, &QToolButton::clicked, this, [this, f] {
            // A filter cannot change during a copy: showState disables the buttons, and this check
            // refuses the click before it is logged or has any effect.
            if (m_copying)
                return;
            UsageDataCollector::instance().logEvent(QLatin1String(f.event));
            m_rows->toggleFilter(f.filter);
            Q_EMIT changed();
        });
        // shownOn is left out here; applyTheme sets it to -1 at the end of the constructor, and
        // showState then gives the button its first icon.
        m_filters << FilterButton{b, f.filter, f.glyph};
        h->addWidget(b);
    }
    h->addSpacing(10);
    auto *sep = new QFrame;
    sep->setFrameShape(QFrame::VLine);
    h->addWidget(sep);
    h->addSpacing(10);
}

void CompareToolbar::addNavigation(QHBoxLayout *h)
{
    m_navigate = new QLabel;
    h->addWidget(m_navigate);
    m_lower = compareIconButton(QStringLiteral("compareLowerFolder"), 30);
    m_upper = compareIconButton(QStringLiteral("compareUpperFolder"), 30);
    // The folder that CompareRows returns goes straight into the signal. Unlike the find buttons,
    // these two do not emit changed.
    connect(m_lower, &QToolButton::clicked, this, [this] { Q_EMIT scrollRequested(m_rows->lowerFolder()); });
    connect(m_upper, &QToolButton::clicked, this, [this] { Q_EMIT scrollRequested(m_rows->upperFolder()); });
    h->addWidget(m_lower);
    h->addSpacing(4);
    h->addWidget(m_upper);
    h->addStretch(1);
}

// Hovering emits the direction of the button, and leaving it emits none, so a receiver can end
// whatever it showed for the hover. The pixmaps are taken while building, so CompareGlyphs must
// already have its colours.
void CompareToolbar::addCopyButtons(QHBoxLayout *h)
{
    // The copy buttons tint their icons themselves: the shapes are all they take.
    auto *toRight = new CustomContainerIconButton(
        [this] { Q_EMIT copyRequested(FileOperationType::copyToRight); }, QStringLiteral("Copy"),
        QIcon(m_glyphs->pixmap(CompareGlyph::toRight)),
        [this](bool in) { Q_EMIT hoverChanged(in ? FileOperationType::copyToRight : FileOperationType::none); }, false);
    toRight->setObjectName(QStringLiteral("compareCopyRight"));
    auto *toLeft = new CustomContainerIconButton(
        [this] { Q_EMIT copyRequested(FileOperationType::copyToLeft); }, l10n().copy(),
        QIcon(m_glyphs->pixmap(CompareGlyph::toLeft)),
        [this](bool in) { Q_EMIT hoverChanged(in ? FileOperationType::copyToLeft : FileOperationType::none); }, true);
    toLeft->setObjectName(QStringLiteral("compareCopyLeft"));
    m_copyRight = toRight;
    m_copyLeft = toLeft;
    h->addWidget(toRight);
    h->addSpacing(5);
    h->addWidget(toLeft);
    h->addStretch(1);
}

void CompareToolbar::addFindTool(QHBoxLayout *h)
{
    m_find = new QLabel;
    m_find->setObjectName(QStringLiteral("findTitle"));
    m_find->setFont(currentTheme().font(9));
    m_find->setMaximumWidth(200);
    h->addWidget(m_find);
    h->addWidget(buildModeSelector());
    h->addWidget(new QLabel(QStringLiteral(":")));
    // The order of these four calls fixes the positions 0 to 3 in m_findButtons, by which
    // retranslate assigns the tooltips. Moving or adding a call means changing the indexes there
    // too.
    addFindButton(h, "findSmallest", CompareGlyph::smallest, [](CompareRows &r) { return r.findSmallest(); });
    addFindButton(h, "findSmaller", CompareGlyph::smaller, [](CompareRows &r) { return r.findSmaller(); });
    h->addWidget(buildSlider());
    addFindButton(h, "findLarger", CompareGlyph::larger, [](CompareRows &r) { return r.findLarger(); });
    addFindButton(h, "findLargest", CompareGlyph::largest, [](CompareRows &r) { return r.findLargest(); });
}

QWidget *CompareToolbar::buildModeSelector()
{
    const AppTheme &theme = currentTheme();
    m_modeCount = compareTextButton(QStringLiteral("compareModeCount"), theme);
    m_modeSize = compareTextButton(QStringLiteral("compareModeSize"), theme);
    auto *modes = new QWidget;
    auto *row = new QHBoxLayout(modes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (QPushButton *b : {m_modeCount, m_modeSize}) {
        b->setCheckable(true);
        b->setFixedHeight(20);
        b->setFont(theme.font(7));
        row->addWidget(b);
    }
    // No button group ties the two parts together: a click toggles only the part clicked, even off
    // when it was on. showState then sets both from the find mode, which keeps exactly one
    // checked.
    connect(m_modeCount, &QPushButton::clicked, this, [this] {
        m_rows->setFindMode(CompareRows::FindMode::count);
        Q_EMIT changed();
    });
    connect(m_modeSize, &QPushButton::clicked, this, [this] {
        m_rows->setFindMode(CompareRows::FindMode::size);
        Q_EMIT changed();
    });
    return modes;
}

QWidget *CompareToolbar::buildSlider()
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("findSlider"));
    // A thousand steps stand for the range 0 to 1, so a handle at 250 asks findAt for 0.25.
    m_slider->setRange(0, 1000);
    m_slider->setFixedWidth(110);
    // sliderMoved comes from a handle the user holds, not from setValue on a released one.
    // showState can therefore move the handle without causing a scroll; with valueChanged each
    // refresh would ask for one.
    connect(m_slider, &QSlider::sliderMoved, this,
            [this](int value) { Q_EMIT scrollRequested(m_rows->findAt(value / 1000.0)); });
    v->addWidget(m_slider);
    auto *labels = new QHBoxLayout;
    m_sliderLow = new QLabel;
    m_sliderLow->setFont(currentTheme().font(7));
    auto *high = new QLabel(QStringLiteral("100%"));
    high->setFont(currentTheme().font(7));
    labels->addWidget(m_sliderLow);
    labels->addStretch(1);
    labels->addWidget(high);
    v->addLayout(labels);
    return box;
}

void CompareToolbar::addFindButton(QHBoxLayout *h, const char *name, CompareGlyph glyph,
                                   std::function<std::optional<int>(CompareRows &)> step)
{
    auto *b = compareIconButton(QLatin1String(name), 25);
    // The glyph travels with the button as a property, so applyTheme can redraw the icon without a
    // table of its own.
    b->setProperty("glyph", int(glyph));
    // The step is a plain function: through a captured pointer to member, GCC 12's -O1
    // build with UndefinedBehaviorSanitizer checked the wrong object and stopped the run.
    connect(b, &QToolButton::clicked, this, [this, step = std::move(step)] {
        // The step may return no row. The empty value is emitted as it is, so a receiver has to
        // check it before scrolling.
        Q_EMIT scrollRequested(step(*m_rows));
        Q_EMIT changed();
    });
    m_findButtons << b;
    h->addWidget(b);
}

void CompareToolbar::retranslate()
{
    m_display->setText(l10n().display() + QLatin1Char(':'));
    m_navigate->setText(l10n().navigate() + QLatin1Char(':'));
    m_lower->setToolTip(l10n().lowerFolder());
    m_upper->setToolTip(l10n().upperFolder());
    m_find->setText(l10n().findFolderMajorChange());
    // The label is at most 200 pixels wide, so the tooltip carries the text in full for languages
    // where it is cut off.
    m_find->setToolTip(l10n().findFolderMajorChange());
    m_modeCount->setText(l10n().count());
    m_modeSize->setText(l10n().size());
    m_findButtons[0]->setToolTip(l10n().findTheFolderSmallest());
    m_findButtons[1]->setToolTip(l10n().findTheFolderSmaller());
    m_findButtons[2]->setToolTip(l10n().findTheFolderLarger());
    m_findButtons[3]->setToolTip(l10n().findTheFolderLargest());
}

void CompareToolbar::applyTheme(const AppTheme &theme)
{
    // -1 equals neither 0 nor 1, so showState below finds each filter changed and sets its icon in
    // the new colours.
    for (FilterButton &f : m_filters)
        f.shownOn = -1;
    m_lower->setIcon(m_glyphs->pixmap(CompareGlyph::lower));
    m_upper->setIcon(m_glyphs->pixmap(CompareGlyph::upper));
    for (QToolButton *b : std::as_const(m_findButtons))
        b->setIcon(m_glyphs->pixmap(CompareGlyph(b->property("glyph").toInt())));
    colourTextButton(m_modeCount, theme);
    colourTextButton(m_modeSize, theme);
    m_modeCount->setStyleSheet(modePartSheet(theme, true));
    m_modeSize->setStyleSheet(modePartSheet(theme, false));
    // Passing the present value refreshes the buttons without ending or starting the copying
    // state.
    showState(m_copying);
}

void CompareToolbar::showState(bool copying)
{
    m_copying = copying;
    for (FilterButton &f : m_filters) {
        const bool on = m_rows->filter(f.filter);
        // The icon is replaced only when the filter's state differs from the one last shown; the
        // enabled state is set on each call.
        if (f.shownOn != int(on)) {
            f.shownOn = int(on);
            f.button->setIcon(m_glyphs->pixmap(f.glyph, on));
        }
        f.button->setEnabled(!copying);
    }
    m_lower->setEnabled(!copying);
    m_upper->setEnabled(!copying);
    // Copying needs at least one selected row and no copy already running.
    const bool canCopy = m_rows->selectedCount() > 0 && !copying;
    m_copyRight->setEnabled(canCopy);
    m_copyLeft->setEnabled(canCopy);
    m_modeCount->setChecked(m_rows->findMode() == CompareRows::FindMode::count);
    m_modeSize->setChecked(m_rows->findMode() == CompareRows::FindMode::size);
    for (QToolButton *b : std::as_const(m_findButtons))
        b->setEnabled(!copying);
    // With nothing ranked there is no position to slide to.
    m_slider->setEnabled(!copying && !m_rows->ranked().isEmpty());
    // A handle the user is dragging is left alone, or a refresh in mid-drag would pull it away.
    // Rounding picks the nearest step: 0.2996 becomes 300, where a plain cast would give 299.
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(std::lround(m_rows->sliderValue() * 1000)));
    m_sliderLow->setText(m_rows->smallestPercent());
}

} // namespace vantrel
