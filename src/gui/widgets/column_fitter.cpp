/*
 * Divides a table's viewport width among its columns and does so again when the viewport is
 * resized or a section changes. fitColumnWidths() is plain arithmetic on lists; ColumnFitter
 * passes it the viewport's width and the user's widths and writes the result to the header. The
 * header reports those writes as well, so m_fitting tells them apart from the user's drags.
 */
#include "gui/widgets/column_fitter.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace vantrel {

QList<int> fitColumnWidths(const QList<FitColumn> &columns, const QList<int> &userWidths, int available)
{
    const qsizetype n = columns.size();
    // A list shorter than the columns counts as -1 for the rest; a width of 0 is still the user's.
    const auto userSized = [&userWidths](qsizetype i) { return i < userWidths.size() && userWidths[i] >= 0; };
    QList<int> w(n);
    for (qsizetype i = 0; i < n; ++i)
        w[i] = userSized(i) ? userWidths[i] : columns[i].width;
    const int total = std::accumulate(w.begin(), w.end(), 0);

    if (total < available) {
        QList<qsizetype> growers;
        for (qsizetype i = 0; i < n; ++i)
            if (columns[i].grows && !userSized(i))
                growers << i;
        // Searches from the right and stops at the first hit. If the user sized every column, the
        // spare width stays unused.
        if (growers.isEmpty())
            for (qsizetype i = n - 1; i >= 0 && growers.isEmpty(); --i)
                if (!userSized(i))
                    growers << i;
        int spare = available - total;
        for (qsizetype k = 0; k < growers.size(); ++k) {
            // Dividing by the columns still to serve spreads the rounding: 100 over three gives
            // 33, 33 and 34.
            const int share = spare / int(growers.size() - k);
            w[growers[k]] += share;
            spare -= share;
        }
        return w;
    }

    int excess = total - available;
    // The growing columns give up width together, so neither path of a row is cut alone.
    QList<qsizetype> growers;
    // Columns at or below their least width stay out, as the cut computed for them below could be
    // negative and widen them.
    for (qsizetype i = 0; i < n; ++i)
        if (columns[i].grows && !userSized(i) && w[i] > columns[i].least)
            growers << i;
    while (excess > 0 && !growers.isEmpty()) {
        // At least 1, or an excess of 2 over three columns would give a share of 0 and the loop
        // would never end.
        const int share = std::max(1, excess / int(growers.size()));
        for (qsizetype k = 0; k < growers.size() && excess > 0;) {
            const qsizetype i = growers[k];
            const int cut = std::min({share, excess, w[i] - columns[i].least});
            w[i] -= cut;
            excess -= cut;
            // Removal moves the next column to k, so k advances only otherwise. The outer loop
            // redistributes what a column could not give: an excess of 100 over rooms of 20 and
            // 200 cuts 20 and 50, then 30 more from the second.
            if (w[i] <= columns[i].least)
                growers.removeAt(k);
            else
                ++k;
        }
    }
    for (qsizetype i = 0; i < n && excess > 0; ++i) {
        if (columns[i].grows || userSized(i))
            continue;
        const int cut = std::min(excess, std::max(0, w[i] - columns[i].least));
        w[i] -= cut;
        excess -= cut;
    }
    return w;
}

ColumnFitter::ColumnFitter(QTableView *table, QList<FitColumn> columns)
    : QObject(table), m_table(table), m_columns(std::move(columns)), m_userWidths(m_columns.size(), -1)
{
    QHeaderView *header = m_table->horizontalHeader();
    // A stretched last section would be sized by the header itself and override the fitted width.
    header->setStretchLastSection(false);
    for (int i = 0; i < m_columns.size(); ++i)
        header->setSectionResizeMode(i, QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int section, int, int newSize) { onSectionResized(section, newSize); });
    // The viewport's resizes cover the table's own and the scroll bars coming and going.
    m_viewport = m_table->viewport();
    m_viewport->installEventFilter(this);
    fit();
}

bool ColumnFitter::isUserSized(int column) const
{
    return column >= 0 && column < m_userWidths.size() && m_userWidths[column] >= 0;
}

void ColumnFitter::fit()
{
    QHeaderView *header = m_table->horizontalHeader();
    // While the model has another number of columns, the widths would not match the sections, so
    // nothing is changed.
    if (header->count() != m_columns.size())
        return;
    const QList<int> w = fitColumnWidths(m_columns, m_userWidths, m_viewport->width());
    m_fitting = true;
    for (int i = 0; i < w.size(); ++i)
        if (header->sectionSize(i) != w[i])
            header->resizeSection(i, w[i]);
    m_fitting = false;
}

bool ColumnFitter::eventFilter(QObject *watched, QEvent *event)
{
    // Compared by address only: while the table is destroyed it is no scroll area any more.
    if (watched == m_viewport && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

void ColumnFitter::onSectionResized(int section, int newSize)
{
    if (m_fitting || section < 0 || section >= m_userWidths.size())
        return;
    // From now on this column is fixed and the refit makes the others absorb the difference.
    m_userWidths[section] = newSize;
    fit();
}

} // namespace vantrel
