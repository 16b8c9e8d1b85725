/*
 * Builds the schedule step: the switch, five fields checked while typing, and a preview of the
 * coming runs as a month calendar and a list. The job state holds all the data; the widgets are
 * made from it by rebuild() and write back to it in their handlers. Simulate has the state check
 * the schedule and work out the preview, then rebuilds the page, and picking a month tab rebuilds
 * it as well. Widget pointers from before a rebuild must therefore not be kept. The calendar
 * forces its weeks to start on Sunday and paints its own day cells.
 */
#include "gui/jobs/sync_job_steps.h"

#include "gui/jobs/sync_step_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_helpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace vantrel {

using namespace syncstep;

RunCalendar::RunCalendar(QWidget *parent) : QCalendarWidget(parent)
{
    // Without its navigation bar the calendar offers no month buttons of its own; the page shown
    // is set by the step from the chosen month tab.
    setNavigationBarVisible(false);
    setFirstDayOfWeek(Qt::Sunday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setSelectionMode(QCalendarWidget::NoSelection);
    const QDate today = QDate::currentDate();
    // The range opens on 1 January, not today, so the days already past this year stay inside it,
    // and it closes at the end of the hundredth year after this one.
    setDateRange(QDate(today.year(), 1, 1), QDate(today.year() + 100, 12, 31));
}

// Setting the locale sends a LocaleChange event when the locale differs, and event() then puts
// Sunday back as the first day.
void RunCalendar::setLanguage(const QString &localeName)
{
    setLocale(localeName == QLatin1String("en") ? QLocale(QLocale::English) : QLocale(localeName));
}

bool RunCalendar::event(QEvent *e)
{
    // The base class goes first because it applies the locale's first day of the week; a Sunday
    // set before that would be overwritten.
    const bool taken = QCalendarWidget::event(e);
    // A new locale brings its own first day of the week (Monday in German): weeks start on
    // Sunday here in every language.
    if (e->type() == QEvent::LocaleChange && firstDayOfWeek() != Qt::Sunday)
        setFirstDayOfWeek(Qt::Sunday);
    return taken;
}

// Several runs on one day fall together into one marked date, and an empty list clears the marks.
// Cells are painted from m_marked, so they have to be refreshed after it changes.
void RunCalendar::setRuns(const QList<QDateTime> &runs)
{
    m_marked.clear();
    for (const QDateTime &t : runs)
        m_marked.insert(t.date());
    updateCells();
}

void RunCalendar::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    // Today is drawn as every other day. The month view marks the cell of its selected
    // date (today) before the cell is painted, and that mark stays on the cell, not the
    // date, when the weeks shift: it is painted over.
    painter->fillRect(rect, palette().color(QPalette::Base));
    // The grid also shows days of the neighbouring months. Those get grey numbers and no disc,
    // even when a run falls on them.
    const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
    if (inMonth && m_marked.contains(date)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x90, 0xCA, 0xF9));
        // The disc takes the shorter side of the cell less 4 pixels: a cell of 40 by 30 gets one
        // 26 across.
        const int d = std::min(rect.width(), rect.height()) - 4;
        painter->drawEllipse(QRect(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d));
        painter->restore();
    }
    painter->save();
    QFont f = painter->font();
    f.setPixelSize(11);
    painter->setFont(f);
    painter->setPen(inMonth ? palette().color(QPalette::Text) : kGrey400);
    painter->drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

// An empty refusal means the schedule is accepted. On a refusal the notice is shown and the page
// is left alone, so the earlier preview stays visible. Otherwise the state computes the preview
// before rebuild() reads it.
void SyncScheduleStep::simulate()
{
    const QString refusal = m_state.scheduleRefusal();
    if (!refusal.isEmpty()) {
        m_host.showScheduleError(refusal);
        return;
    }
    m_state.previewSchedule();
    rebuild();
}

// The five fields with their bounds, beside the legend.
QWidget *SyncScheduleStep::fieldsBlock()
{
    const AppLocalizations &l = l10n();
    auto *fields = new QWidget;
    auto *fl = new QVBoxLayout(fields);
    fl->setContentsMargins(0, 0, 0, 0);
    // One index i links a label, its ScheduleField5 value, the entry in m_state.schedule and the
    // widget in m_fields, so these captions must follow the order of that enum.
    const QString labels[5] = {l.schedulingMinute(), l.schedulingHour(), l.schedulingDayOfWeek(),
                               l.schedulingDayOfMonth(), l.schedulingMonth()};
    QList<QLabel *> captions;
    for (int i = 0; i < 5; ++i) {
        const ScheduleField5 f = ScheduleField5(i);
        const ScheduleBounds b = scheduleBounds(f);
        auto *caption = label(labels[i] + QLatin1Char(':'), 13);
        captions << caption;
        auto *field = new QLineEdit(m_state.schedule[size_t(i)]);
        field->setObjectName(QStringLiteral("schedule%1").arg(i));
        field->setFixedWidth(70);
        QFont ff = field->font();
        ff.setPixelSize(12);
        field->setFont(ff);
        // Replaces the pointer to the field of the previous build, which is about to be deleted.
        m_fields[i] = field;
        // The typing filter: an edit the field's form does not allow is taken back.
        connect(field, &QLineEdit::textEdited, this, [this, i, b, field](const QString &t) {
            if (SyncJobState::acceptScheduleEdit(t, b)) {
                m_state.schedule[size_t(i)] = t;
                return;
            }
            // setText() moves the cursor to the end, so its place is read first. Typing a refused
            // "x" between the digits of "15" gives "1x5" with the cursor at 2; the text returns to
            // "15" and the cursor to 1, where it was before the key.
            const int cursor = field->cursorPosition();
            field->setText(m_state.schedule[size_t(i)]);
            field->setCursorPosition(std::max(0, cursor - 1));
        });
        auto *bounds = greyLabel(QStringLiteral("( %1 to %2 )").arg(b.lowest).arg(b.highest), 11);
        bounds->setFixedWidth(70);
        fl->addWidget(row({caption, field, bounds, nullptr}, 4));
    }
    fitLabelColumn(captions, 100);
    auto *legend = greyLabel(l.schedulingLegends(), 11);
    legend->setFixedWidth(250);
    legend->setWordWrap(true);
    return row({fields, legend}, 10);
}

// The month tabs over the calendar.
QWidget *SyncScheduleStep::monthView()
{
    const AppLocalizations &l = l10n();
    auto *left = new QWidget;
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(label(l.schedulingTimeTable(), 13, true));
    auto *tabs = new QWidget;
    tabs->setFixedHeight(30); // a tab's own height: its text centred, its foot joined to the calendar
    auto *tl = new QHBoxLayout(tabs);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    // Drops the pointers of the previous build; the old tabs themselves go with the old page
    // content.
    m_tabs.clear();
    const qreal tabWidth = m_state.runYears >= 2 ? 80 : 40;
    for (int i = 0; i < 3; ++i) {
        auto *tab = new CustomTabItem(
            m_state.monthLabel(i), i, m_state.selectedMonth, i == m_state.selectedMonth, false,
            [this, i] {
                // Three tabs are made however many months the preview has, so a tab without a
                // month ignores the press.
                if (i >= m_state.previewMonths.size())
                    return;
                m_state.selectMonth(i);
                // This replaces the very tab whose handler is running, which works because the old
                // content is deleted later, from the event loop.
                rebuild();
            },
            {}, tabWidth);
        tab->setObjectName(QStringLiteral("monthTab%1").arg(i));
        m_tabs << tab;
        tl->addWidget(tab);
    }
    tl->addStretch(1);
    ll->addWidget(tabs);
    m_calendar = new RunCalendar;
    m_calendar->setObjectName(QStringLiteral("runCalendar"));
    m_calendar->setLanguage(l10n().localeName());
    // A fixed 196 pixels, so changing the month does not change the height of the step.
    m_calendar->setFixedHeight(16 + 6 * 30);
    // The calendar is new on each build, so its page and its marked days are loaded from the state
    // again.
    m_calendar->setCurrentPage(m_state.focusedDay.year(), m_state.focusedDay.month());
    m_calendar->setRuns(m_state.runs);
    ll->addWidget(new BorderFrame(m_calendar));
    return left;
}

// The first ten runs.
QWidget *SyncScheduleStep::runListView()
{
    const AppLocalizations &l = l10n();
    auto *right = new QWidget;
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(label(l.schedulingList(), 13, true));
    m_list = new QTableWidget(10, 2);
    m_list->setObjectName(QStringLiteral("runList"));
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->hide();
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The order matters: the call without a column stretches both columns, and the later one for
    // column 0 takes the number column out again, leaving the time column to fill the rest.
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 50);
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->verticalHeader()->setMinimumSectionSize(18);
    m_list->verticalHeader()->setDefaultSectionSize(20);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Ten rows of 20, the frame on both sides and 2 spare pixels: 204 with a frame 1 wide. With
    // the scroll bar off, a change to the row count or row height has to be made here too.
    m_list->setFixedHeight(10 * 20 + 2 * m_list->frameWidth() + 2);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // All ten rows are numbered even with fewer runs: three runs leave the times of rows 4 to 10
    // blank.
    for (int r = 0; r < 10; ++r) {
        auto *n = new QTableWidgetItem(QString::number(r + 1));
        n->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(r, 0, n);
        auto *t = new QTableWidgetItem(r < m_state.runs.size()
                                           ? m_state.runs[r].toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                           : QString());
        t->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(r, 1, t);
    }
    rl->addWidget(m_list);
    rl->addStretch(1);
    return right;
}

void SyncScheduleStep::rebuild()
{
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();
    m_enable = new QCheckBox(l.schedulingToggleText());
    m_enable->setObjectName(QStringLiteral("enableScheduling"));
    // Set before the signal is connected, so loading the state does not run the handler.
    m_enable->setChecked(m_state.enableScheduling);
    connect(m_enable, &QCheckBox::toggled, this, [this](bool on) {
        m_state.enableScheduling = on;
        // The handler reads the member rather than a captured button, so it reaches the current
        // one; on the first build the member is null until the button is made below.
        if (m_simulate) {
            m_simulate->setEnabled(on);
            // Switched off, the button loses its action as well as its enabled state. The fields
            // and the preview are left as they are.
            m_simulate->setOnPressed(on ? std::function<void()>([this] { simulate(); }) : std::function<void()>());
        }
    });
    column->addWidget(m_enable);

    column->addWidget(fieldsBlock());

    m_simulate = new CustomFilledButton(
        m_state.enableScheduling ? std::function<void()>([this] { simulate(); }) : std::function<void()>(),
        l.schedulingSimulate());
    m_simulate->setObjectName(QStringLiteral("simulate"));
    m_simulate->setEnabled(m_state.enableScheduling);
    column->addWidget(m_simulate, 0, Qt::AlignHCenter);

    // The preview: month tabs over the calendar, and the first ten runs.
    auto *preview = new QWidget;
    auto *pl = new QHBoxLayout(preview);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(20);
    pl->addWidget(monthView(), 1);
    pl->addWidget(runListView(), 1);
    column->addWidget(preview);
    column->addStretch(1);
}

} // namespace vantrel
