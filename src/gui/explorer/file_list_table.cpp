#include "gui/explorer/file_list_table.h"

#include "gui/explorer/explorer_common.h"
#include "gui/explorer/file_list_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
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
    // A click gives the table the focus, so that the list's own keys (Delete, Enter) reach it.
    setFocusPolicy(Qt::ClickFocus);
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

// Down to these widths a column's text stays whole: a date and a size (the cells'
// padding is 6 on each side), the widest type among the rows.
std::array<int, 4> FileListTable::leastWidths() const
{
    const QFontMetrics fm(font());
    const int date = fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 14;
    const int size = fm.horizontalAdvance(QStringLiteral("000.0 MB")) + 14;
    const int type = std::max({60, fm.horizontalAdvance(QStringLiteral("Folder")) + 14, m_typeTextWidth});
    return {150, date, type, size};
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

// Below the least widths a name and a type give way down to these, their texts cut
// short: the name keeps its check box, its icon and a few letters, the type a short
// type's text ("Folder").
std::array<int, 4> FileListTable::floorWidths() const
{
    const QFontMetrics fm(font());
    const std::array<int, 4> least = leastWidths();
    const int nameLead = FileListDelegate::nameRect(QRect(0, 0, 1000, FileListDelegate::kRowHeight)).left();
    const int name = nameLead + 4 * fm.averageCharWidth() + 8;
    const int type = fm.horizontalAdvance(QStringLiteral("Folder")) + 14;
    return {std::min(name, least[0]), least[1], std::min(type, least[2]), least[3]};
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
    const std::array<int, 4> floor = floorWidths();
    for (size_t i = 0; i < w.size(); ++i)
        if (!m_userSized[i])
            w[i] = std::max(w[i], least[i]);
    const int avail = viewport()->width();
    const int total = std::accumulate(w.begin(), w.end(), 0);
    bool hideDate = false;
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
        auto shrink = [&](int c, const std::array<int, 4> &to) {
            const auto i = size_t(c);
            if (excess <= 0 || m_userSized[i])
                return;
            const int cut = std::min(excess, std::max(0, w[i] - to[i]));
            w[i] -= cut;
            excess -= cut;
        };
        // The texts stay whole as long as they can; then the name gives way, then the
        // type, and then the date goes, so that name, type and size stay in view.
        for (int c : {M::name, M::type, M::size, M::dateModified})
            shrink(c, least);
        shrink(M::name, floor);
        shrink(M::type, floor);
        if (excess > 0 && !m_userSized[M::dateModified]) {
            hideDate = true;
            excess -= w[M::dateModified];
            // What the date leaves goes back to the name, then to the type.
            for (int c : {M::name, M::type}) {
                const auto i = size_t(c);
                if (excess >= 0 || m_userSized[i])
                    continue;
                const int back = std::min(-excess, std::max(0, least[i] - w[i]));
                w[i] += back;
                excess += back;
            }
        }
    }
    m_fitting = true;
    if (header->isSectionHidden(M::dateModified) != hideDate)
        header->setSectionHidden(M::dateModified, hideDate);
    for (int c = 0; c < int(w.size()); ++c)
        if (!header->isSectionHidden(c) && header->sectionSize(c) != w[size_t(c)])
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
