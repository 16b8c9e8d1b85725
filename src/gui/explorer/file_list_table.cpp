#include "gui/explorer/file_list_table.h"

#include "gui/explorer/explorer_common.h"
#include "gui/explorer/file_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>

#include <numeric>

namespace vantrel {

FileListTable::FileListTable(QWidget *parent) : QTableView(parent)
{
    setMouseTracking(true);
    setAcceptDrops(true);
    setDragEnabled(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click or Tab gives the table the focus, so that the list's own keys reach it.
    setFocusPolicy(Qt::StrongFocus);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(FileListDelegate::kRowHeight);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int section, int, int newSize) { onSectionResized(section, newSize); });
}

// The name column's width that shows a name of `chars` characters whole: the check box,
// the icon and the gaps before the text, the text, and the room the eliding keeps.
int FileListTable::nameWidthFor(int chars) const
{
    const QFontMetrics fm(font());
    const int lead = FileListDelegate::nameRect(QRect(0, 0, 1000, FileListDelegate::kRowHeight)).left();
    const int perChar = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')));
    return lead + chars * perChar + 14;
}

// Down to these widths a column's text stays whole: a name of 24 characters, a date and a
// size (the cells' padding is 6 on each side), the widest type among the rows.
std::array<int, 4> FileListTable::leastWidths() const
{
    const QFontMetrics fm(font());
    const int date = fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 14;
    const int size = fm.horizontalAdvance(QStringLiteral("000.0 MB")) + 14;
    const int type = std::max({60, fm.horizontalAdvance(QStringLiteral("Folder")) + 14, m_typeTextWidth});
    return {std::min(450, nameWidthFor(24)), date, type, size};
}

void FileListTable::setModel(QAbstractItemModel *m)
{
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(m);
    if (!m)
        return;
    // The list's model only ever resets.
    connect(m, &QAbstractItemModel::modelReset, this, [this] {
        measureTypes();
        fitColumns();
    });
    measureTypes();
}

void FileListTable::measureTypes()
{
    constexpr int kSample = 4000;
    const QFontMetrics fm(font());
    const int rows = model() ? model()->rowCount() : 0;
    const int step = std::max(1, rows / kSample);
    QSet<QString> seen;
    int widest = 0;
    for (int r = 0; r < rows; r += step) {
        const QString text = model()->index(r, FileListModel::type).data().toString();
        if (!text.isEmpty() && !seen.contains(text)) {
            seen.insert(text);
            widest = std::max(widest, fm.horizontalAdvance(text) + 14);
        }
    }
    m_typeTextWidth = widest;
}

void FileListTable::fitColumns()
{
    static_assert(FileListModel::columnCount_ == 4);
    using M = FileListModel;
    QHeaderView *header = horizontalHeader();
    if (header->count() != int(m_widths.size()))
        return;
    std::array<int, 4> w = m_widths;
    const std::array<int, 4> least = leastWidths();
    for (size_t i = 0; i < w.size(); ++i)
        if (!m_userSized[i])
            w[i] = std::max(w[i], least[i]);
    const int avail = viewport()->width();
    const int total = std::accumulate(w.begin(), w.end(), 0);
    std::array<bool, 4> hidden{};
    if (total < avail) {
        QList<int> growers;
        for (int c : {M::type, M::size})
            if (!m_userSized[size_t(c)])
                growers << c;
        if (growers.isEmpty() && !m_userSized[M::name])
            growers << M::name;
        int spare = avail - total;
        for (int i = 0; i < growers.size(); ++i) {
            const int share = spare / int(growers.size() - i);
            w[size_t(growers[i])] += share;
            spare -= share;
        }
    } else if (total > avail) {
        int excess = total - avail;
        auto shrink = [&](int c, int to) {
            const auto i = size_t(c);
            if (excess <= 0 || m_userSized[i])
                return;
            const int cut = std::min(excess, std::max(0, w[i] - to));
            w[i] -= cut;
            excess -= cut;
        };
        // A column that goes leaves its width to the name.
        auto hide = [&](int c) {
            const auto i = size_t(c);
            if (excess <= 0 || m_userSized[i])
                return;
            hidden[i] = true;
            excess -= w[i];
            if (excess < 0 && !m_userSized[M::name]) {
                w[M::name] += -excess;
                excess = 0;
            }
        };
        // The name gives way down to 24 characters, the others down to their whole texts;
        // then the type, to the short type text and then out of view; then the name down
        // to 12 characters; then the date goes; only then is the name cut further, and
        // below its few letters the table scrolls sideways.
        shrink(M::name, least[M::name]);
        for (int c : {M::size, M::dateModified, M::type})
            shrink(c, least[size_t(c)]);
        const QFontMetrics fm(font());
        shrink(M::type, std::min(least[M::type], fm.horizontalAdvance(QStringLiteral("Folder")) + 14));
        hide(M::type);
        shrink(M::name, std::min(least[M::name], nameWidthFor(12)));
        hide(M::dateModified);
        shrink(M::name, std::min(least[M::name], nameWidthFor(4)));
    }
    m_fitting = true;
    for (int c = 0; c < int(w.size()); ++c)
        if (header->isSectionHidden(c) != hidden[size_t(c)])
            header->setSectionHidden(c, hidden[size_t(c)]);
    for (int c = 0; c < int(w.size()); ++c)
        if (!hidden[size_t(c)] && header->sectionSize(c) != w[size_t(c)])
            header->resizeSection(c, w[size_t(c)]);
    m_fitting = false;
}

void FileListTable::onSectionResized(int section, int newSize)
{
    if (m_fitting || section < 0 || section >= int(m_widths.size()))
        return;
    // The user dragged a section's edge: that width stands, the others fit around it.
    m_widths[size_t(section)] = newSize;
    m_userSized[size_t(section)] = true;
    fitColumns();
}

void FileListTable::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e); // also the viewport's resizes, as the scroll bars come and go
    fitColumns();
}

int FileListTable::rowAt(const QPoint &pos, bool *onCheck) const
{
    const QModelIndex idx = indexAt(pos);
    if (onCheck)
        *onCheck = idx.isValid() && idx.column() == 0
                   && FileListDelegate::checkRect(visualRect(idx), layoutDirection()).adjusted(-4, -4, 4, 4).contains(pos);
    return idx.isValid() ? idx.row() : -1;
}

void FileListTable::mousePressEvent(QMouseEvent *e)
{
    bool onCheck = false;
    const int row = rowAt(e->position().toPoint(), &onCheck);
    m_pressPos = e->position().toPoint();
    // Drags start on a row's name, not on its check box or its other cells.
    const bool onName = indexAt(m_pressPos).column() == FileListModel::name && !onCheck;
    m_pressRow = e->button() == Qt::LeftButton && onName ? row : -1;
    if (pressed)
        pressed(e, row, onCheck);
    e->accept();
}

void FileListTable::mouseReleaseEvent(QMouseEvent *e)
{
    bool onCheck = false;
    const int row = rowAt(e->position().toPoint(), &onCheck);
    if (e->button() == Qt::RightButton) {
        if (rightReleased)
            rightReleased(e, row);
    } else if (e->button() == Qt::LeftButton && released) {
        released(e, row, onCheck);
    }
    m_pressRow = -1;
    e->accept();
}

void FileListTable::mouseDoubleClickEvent(QMouseEvent *e)
{
    bool onCheck = false;
    const int row = rowAt(e->position().toPoint(), &onCheck);
    if (e->button() == Qt::LeftButton && !onCheck && doubleClicked_)
        doubleClicked_(row);
    e->accept();
}

void FileListTable::mouseMoveEvent(QMouseEvent *e)
{
    const int row = rowAt(e->position().toPoint(), nullptr);
    if (hovered)
        hovered(row);
    if ((e->buttons() & Qt::LeftButton) && m_pressRow >= 0
        && (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const int from = m_pressRow;
        m_pressRow = -1;
        if (dragFrom)
            dragFrom(from);
    }
    e->accept();
}

void FileListTable::keyPressEvent(QKeyEvent *e)
{
    // The item view's own keys (moving an invisible current cell, copying its text) mean
    // nothing here: what the list does not take goes on to the parents.
    if (keyPressed && keyPressed(e))
        e->accept();
    else
        e->ignore();
}

void FileListTable::setKeyboardRow(int row)
{
    if (row == m_keyboardRow)
        return;
    m_keyboardRow = row;
    viewport()->update();
}

void FileListTable::paintEvent(QPaintEvent *e)
{
    QTableView::paintEvent(e);
    if (!hasFocus() || !model() || m_keyboardRow < 0 || m_keyboardRow >= model()->rowCount())
        return;
    QRect row;
    for (int c = 0; c < model()->columnCount(); ++c)
        if (!isColumnHidden(c))
            row = row.united(visualRect(model()->index(m_keyboardRow, c)));
    if (row.isEmpty())
        return;
    QPainter p(viewport());
    p.setPen(QPen(palette().color(QPalette::Highlight), 1));
    p.drawRect(row.adjusted(0, 0, -1, -1));
}

void FileListTable::focusInEvent(QFocusEvent *e)
{
    QTableView::focusInEvent(e);
    viewport()->update();
}

void FileListTable::focusOutEvent(QFocusEvent *e)
{
    QTableView::focusOutEvent(e);
    viewport()->update();
}

void FileListTable::leaveEvent(QEvent *e)
{
    if (hovered)
        hovered(-1);
    QTableView::leaveEvent(e);
}

void FileListTable::dragEnterEvent(QDragEnterEvent *e)
{
    if (dragOver)
        dragOver(e, true);
}

void FileListTable::dragMoveEvent(QDragMoveEvent *e)
{
    if (dragOver)
        dragOver(e, false);
}

void FileListTable::dragLeaveEvent(QDragLeaveEvent *e)
{
    if (dragLeft)
        dragLeft();
    e->accept();
}

void FileListTable::dropEvent(QDropEvent *e)
{
    if (dropped)
        dropped(e);
}

} // namespace vantrel
