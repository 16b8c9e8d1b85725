/*
 * Keeps rows in the order they arrive, with a second list of the row numbers now shown; selection,
 * anchor, change tables and planned copies refer to row numbers, so filtering does not shift them.
 * A run goes through startRun, appendBatch for its batches and finishRun, which turns the change
 * tables into the sorted lists that the find methods walk. Clicks, folder jumps and finds share
 * the same selection helpers. planCopies turns the selection into transfer items, and
 * applyEndedCopies follows their row numbers back to update rows and side totals.
 */
#include "core/compare/compare_rows.h"

#include "core/compare/compare_paths.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vantrel {

CompareRows::CompareRows(QObject *parent) : QObject(parent) {}

void CompareRows::startRun()
{
    m_rows.clear();
    m_shown.clear();
    m_left = {};
    m_right = {};
    m_listingErrors = 0;
    for (int f = 0; f < 4; ++f)
        m_filters[f] = true;
    // Only selected rows carry a mark, so unmarking these leaves the whole mark vector false for
    // the row numbers that the new run hands out again.
    clearSelected();
    m_anchor.reset();
    m_changeCount.clear();
    m_changeSize.clear();
    m_currentFolder.reset();
    m_byCount.clear();
    m_bySize.clear();
    Q_EMIT shownRowsReset();
    Q_EMIT selectionChanged();
}

bool CompareRows::isDiffering(const CompareItem &row)
{
    return row.type == FileComparisonType::copyToRight || row.type == FileComparisonType::copyToLeft
        || row.type == FileComparisonType::notEqual;
}

void CompareRows::appendBatch(const CompareBatch &batch)
{
    if (batch.isEmpty())
        return;
    const int firstPosition = shownCount();
    for (const CompareItemPtr &row : batch) {
        const int number = int(m_rows.size());
        m_rows << row;
        row->isVisible = true;
        // Row numbers only grow here, which keeps m_shown ascending for the binary search in
        // positionOf.
        m_shown << number;
        if (row->listingFailed)
            ++m_listingErrors;
        const bool leftDir = row->leftItem && row->leftItem->IsDir;
        const bool rightDir = row->rightItem && row->rightItem->IsDir;
        // A folder row opens a section: file rows after it, in later batches too, add to its entry
        // in the change tables until the next folder row comes.
        if (leftDir || rightDir) {
            m_left.folders += leftDir ? 1 : 0;
            m_right.folders += rightDir ? 1 : 0;
            m_currentFolder = number;
            m_changeCount.insert(number, 0);
            m_changeSize.insert(number, 0);
            continue;
        }
        // Stays negative when the row does not differ or the differing file has a negative size;
        // both change tables then skip the row.
        qint64 changed = -1;
        if (row->leftItem) {
            ++m_left.files;
            m_left.bytes += std::max<qint64>(0, row->leftItem->Size);
        }
        if (row->rightItem) {
            ++m_right.files;
            m_right.bytes += std::max<qint64>(0, row->rightItem->Size);
        }
        // The left size counts unless the row copies to the left, so a notEqual row with 10 bytes
        // left and 25 right adds 10.
        if (isDiffering(*row))
            changed = row->type == FileComparisonType::copyToLeft ? row->rightItem->Size : row->leftItem->Size;
        if (changed >= 0 && m_currentFolder) {
            m_changeCount[*m_currentFolder] += 1;
            m_changeSize[*m_currentFolder] += changed;
        }
    }
    Q_EMIT rowsAppended(firstPosition, shownCount() - 1);
}

void CompareRows::finishRun()
{
    const auto rank = [](const QHash<int, qint64> &table) {
        QList<Ranked> out;
        for (auto it = table.constBegin(); it != table.constEnd(); ++it)
            if (it.value() > 0)
                out << Ranked{it.key(), it.value()};
        // QHash has no fixed order, so the row number breaks ties: counts of 5 for row 3, 2 for
        // row 8 and 5 for row 12 give the order 8, 3, 12.
        std::sort(out.begin(), out.end(), [](const Ranked &a, const Ranked &b) {
            return a.value != b.value ? a.value < b.value : a.row < b.row;
        });
        return out;
    };
    m_byCount = rank(m_changeCount);
    m_bySize = rank(m_changeSize);
}

std::optional<int> CompareRows::positionOf(int rowNumber) const
{
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), rowNumber);
    if (it == m_shown.end() || *it != rowNumber)
        return std::nullopt;
    return int(it - m_shown.begin());
}

void CompareRows::recomputeShown()
{
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->isVisible)
            m_shown << i;
    // Rows that went out of sight leave the selection.
    m_selected.erase(std::remove_if(m_selected.begin(), m_selected.end(),
                                    [this](int row) {
                                        if (m_rows[row]->isVisible)
                                            return false;
                                        // The mark has to go together with the list entry, or
                                        // select would later take the row for selected and not add
                                        // it.
                                        m_isSelected[size_t(row)] = false;
                                        return true;
                                    }),
                     m_selected.end());
    if (m_anchor && !m_rows[*m_anchor]->isVisible)
        m_anchor.reset();
    Q_EMIT shownRowsReset();
    Q_EMIT selectionChanged();
}

void CompareRows::toggleFilter(Filter f)
{
    const bool on = !m_filters[int(f)];
    m_filters[int(f)] = on;
    // Only files of this filter's kind change. A failed file can answer to two filters, its type's
    // and the errors one, and the last one pressed decides.
    for (const CompareItemPtr &row : std::as_const(m_rows)) {
        bool kind = false;
        switch (f) {
        case Filter::copyToRight: kind = row->type == FileComparisonType::copyToRight; break;
        case Filter::copyToLeft: kind = row->type == FileComparisonType::copyToLeft; break;
        case Filter::equal: kind = row->type == FileComparisonType::equal; break;
        case Filter::notEqual: kind = row->type == FileComparisonType::notEqual; break;
        case Filter::errors: kind = row->isError && !row->isDir; break;
        }
        if (kind && !row->isDir)
            row->isVisible = on;
    }
    recomputeShown();
}

QList<int> CompareRows::selectedPositions() const
{
    QList<int> out;
    for (int row : m_selected)
        if (const auto p = positionOf(row))
            out << *p;
    return out;
}

bool CompareRows::isSelected(int position) const
{
    const int row = rowNumberAt(position);
    return row >= 0 && size_t(row) < m_isSelected.size() && m_isSelected[size_t(row)];
}

void CompareRows::select(int row)
{
    // Rows appended since the last growth have no mark yet, so the vector is brought to the full
    // row count before it is indexed.
    if (size_t(row) >= m_isSelected.size())
        m_isSelected.resize(size_t(m_rows.size()), false);
    if (m_isSelected[size_t(row)])
        return;
    m_isSelected[size_t(row)] = true;
    m_selected << row;
}

bool CompareRows::deselect(int row)
{
    if (size_t(row) >= m_isSelected.size() || !m_isSelected[size_t(row)])
        return false;
    m_isSelected[size_t(row)] = false;
    m_selected.removeOne(row);
    return true;
}

// The cost follows the size of the selection, not the number of rows. Nothing is emitted, so the
// callers announce the change once they are done.
void CompareRows::clearSelected()
{
    for (int row : std::as_const(m_selected))
        m_isSelected[size_t(row)] = false;
    m_selected.clear();
}

std::optional<int> CompareRows::anchorPosition() const
{
    return m_anchor ? positionOf(*m_anchor) : std::nullopt;
}

void CompareRows::tap(int position, bool ctrl, bool shift)
{
    const int row = rowNumberAt(position);
    if (row < 0)
        return;
    const std::optional<int> anchor = anchorPosition();
    // Shift needs an anchor that is still shown; without one the click is handled as a ctrl or
    // plain click.
    if (shift && anchor) {
        if (!ctrl)
            clearSelected();
        const int from = std::min(*anchor, position);
        const int to = std::max(*anchor, position);
        m_selected.reserve(m_selected.size() + (to - from + 1));
        for (int p = from; p <= to; ++p)
            select(m_shown[p]);
    } else if (ctrl) {
        if (!deselect(row))
            select(row);
    } else if (m_selected.size() == 1 && m_selected.first() == row) {
        // A plain click on the only selected row takes the selection back, anchor included.
        clearSelected();
        m_anchor.reset();
        Q_EMIT selectionChanged();
        return;
    } else {
        clearSelected();
        select(row);
    }
    // The anchor moves with shift clicks too: from anchor 5, shift at 8 selects 5 to 8, then shift
    // at 3 selects 3 to 8. A ctrl click that deselects its row also leaves the anchor there.
    m_anchor = row;
    Q_EMIT selectionChanged();
}

void CompareRows::selectOne(int position)
{
    const int row = rowNumberAt(position);
    if (row < 0)
        return;
    clearSelected();
    select(row);
    m_anchor = row;
    Q_EMIT selectionChanged();
}

void CompareRows::clearSelection()
{
    clearSelected();
    m_anchor.reset();
    Q_EMIT selectionChanged();
}

std::optional<int> CompareRows::lowerFolder()
{
    // An anchor without a selection, as left by deselecting the last row with ctrl, is ignored and
    // the search starts at the top.
    const std::optional<int> anchor = m_selected.isEmpty() ? std::nullopt : anchorPosition();
    for (int p = anchor ? *anchor + 1 : 0; p < shownCount(); ++p)
        if (shownAt(p)->isDir) {
            selectOne(p);
            return p;
        }
    return std::nullopt;
}

std::optional<int> CompareRows::upperFolder()
{
    const std::optional<int> anchor = m_selected.isEmpty() ? std::nullopt : anchorPosition();
    // With the anchor at 4 the search starts at 3; when no folder is found, the selection stays as
    // it was.
    for (int p = (anchor ? *anchor : shownCount()) - 1; p >= 0; --p)
        if (shownAt(p)->isDir) {
            selectOne(p);
            return p;
        }
    return std::nullopt;
}

QString CompareRows::smallestPercent() const
{
    const QList<Ranked> &list = ranked();
    if (list.isEmpty() || list.last().value < 1)
        return QStringLiteral("0%");
    // The list is ascending, so this is smallest over largest: 3 and 12 give 25%. The test above
    // keeps the divisor at 1 or more.
    return QString::number(qRound64(double(list.first().value) / double(list.last().value) * 100)) + QLatin1Char('%');
}

// Selects the entry's row alone, which lets placeOfSelection find it again for the next smaller or
// larger step.
std::optional<int> CompareRows::goTo(const Ranked &entry)
{
    const std::optional<int> p = positionOf(entry.row);
    if (p)
        selectOne(*p);
    return p;
}

std::optional<int> CompareRows::placeOfSelection() const
{
    if (m_selected.size() != 1)
        return std::nullopt;
    const QList<Ranked> &list = ranked();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].row == m_selected.first())
            return i;
    return std::nullopt;
}

std::optional<int> CompareRows::findSmallest()
{
    m_slider = 0;
    return ranked().isEmpty() ? std::nullopt : goTo(ranked().first());
}

std::optional<int> CompareRows::findLargest()
{
    m_slider = 1;
    return ranked().isEmpty() ? std::nullopt : goTo(ranked().last());
}

std::optional<int> CompareRows::findSmaller()
{
    const std::optional<int> p = placeOfSelection();
    if (!p || *p < 1)
        return std::nullopt;
    const int length = int(ranked().size());
    // Places spread evenly over 0 to 1: with 5 ranked folders, going from place 2 to place 1 sets
    // 1 / 4 = 0.25.
    if (length > 1)
        m_slider = double(*p - 1) / double(length - 1);
    return goTo(ranked()[*p - 1]);
}

std::optional<int> CompareRows::findLarger()
{
    const std::optional<int> p = placeOfSelection();
    const int length = int(ranked().size());
    if (!p || *p + 1 >= length)
        return std::nullopt;
    m_slider = double(*p + 1) / double(length - 1);
    return goTo(ranked()[*p + 1]);
}

std::optional<int> CompareRows::findAt(double value)
{
    m_slider = std::clamp(value, 0.0, 1.0);
    const int length = int(ranked().size());
    if (length == 0)
        return std::nullopt;
    // The nearest place is taken while the slider keeps its exact value: 0.6 with 5 folders gives
    // round(2.4) = 2, the third smallest.
    const int place = int(std::round(m_slider * (length - 1)));
    return goTo(ranked()[std::clamp(place, 0, length - 1)]);
}

// Also checks that the source entry exists, so copyableBytes and planCopies can dereference it
// without a test of their own. A notEqual row qualifies in both directions.
bool CompareRows::copyable(const CompareItem &row, FileOperationType direction) const
{
    if (row.listingFailed || row.isDir)
        return false;
    if (direction == FileOperationType::copyToRight)
        return (row.type == FileComparisonType::copyToRight || row.type == FileComparisonType::notEqual)
            && row.leftItem;
    if (direction == FileOperationType::copyToLeft)
        return (row.type == FileComparisonType::copyToLeft || row.type == FileComparisonType::notEqual)
            && row.rightItem;
    return false;
}

int CompareRows::copyableCount(FileOperationType direction) const
{
    int n = 0;
    for (int row : m_selected)
        n += copyable(*m_rows[row], direction) ? 1 : 0;
    return n;
}

qint64 CompareRows::copyableBytes(FileOperationType direction) const
{
    qint64 bytes = 0;
    for (int row : m_selected) {
        const CompareItem &r = *m_rows[row];
        if (copyable(r, direction))
            bytes += std::max<qint64>(0, direction == FileOperationType::copyToRight ? r.leftItem->Size
                                                                                     : r.rightItem->Size);
    }
    return bytes;
}

namespace {

FileItemPtr folderItem(const QString &remote, const QString &path)
{
    return FileItem::makeFolder(remote, path);
}

FileItemPtr fileItemOf(const CompactFileItem &c, const QString &remote)
{
    auto f = std::make_shared<FileItem>();
    f->ID = c.ID;
    f->IsDir = c.IsDir;
    f->ModTime = c.ModTime;
    f->Name = c.Path.section(QLatin1Char('/'), -1);
    f->Path = normalisedComparePath(c.Path);
    f->Size = c.Size;
    f->MimeType = QString();
    f->Remote = remote;
    f->Parent = folderItem(remote, normalisedComparePath(c.ParentPath));
    return f;
}

} // namespace

QList<TransferItem> CompareRows::planCopies(FileOperationType direction, const QString &leftRemote,
                                            const QString &rightRemote, const QString &leftRoot,
                                            const QString &rightRoot, int *notUnderRoot) const
{
    QList<TransferItem> out;
    int outside = 0;
    const bool toRight = direction == FileOperationType::copyToRight;
    for (int row : m_selected) {
        const CompareItem &r = *m_rows[row];
        if (!copyable(r, direction))
            continue;
        const CompactFileItem &entry = toRight ? *r.leftItem : *r.rightItem;
        // The file's own root goes first and the target root second: with roots "A" and "B", the
        // left file "A/x/f" copied to the right lands in "B/x".
        const std::optional<QString> destination = toRight ? copyDestinationFolder(entry.Path, leftRoot, rightRoot)
                                                           : copyDestinationFolder(entry.Path, rightRoot, leftRoot);
        if (!destination) {
            ++outside;
            continue;
        }
        FileItemPtr file = fileItemOf(entry, toRight ? leftRemote : rightRemote);
        FileItemPtr folder = folderItem(toRight ? rightRemote : leftRemote, *destination);
        auto pair = std::make_shared<CompareTransferItem>();
        // srcItem holds the left side and dstItem the right in both directions, so for a copy to
        // the left the file sits in dstItem; applyEndedCopies reads them back the same way.
        pair->srcItem = toRight ? file : folder;
        pair->dstItem = toRight ? folder : file;
        pair->comparisonType = toRight ? FileComparisonType::copyToRight : FileComparisonType::copyToLeft;
        TransferItem t;
        t.item = pair;
        t.index = row;
        t.size = entry.Size;
        t.operationType = direction;
        out << t;
    }
    if (notUnderRoot)
        *notUnderRoot = outside;
    return out;
}

bool CompareRows::applyEndedCopies(const TransferItemsInfo &info, bool cancelled)
{
    bool changed = false;
    for (const TransferItem &t : info.transferItems) {
        if (!t.isCompleted || t.index < 0 || t.index >= m_rows.size() || !t.item)
            continue;
        CompareItem &row = *m_rows[t.index];
        if (!t.isSuccess) {
            // After a cancel, failed copies leave their rows unmarked, so stopping a transfer does
            // not turn the rows it cut off into errors.
            if (!cancelled && !row.isError) {
                row.isError = true;
                changed = true;
            }
            continue;
        }
        const bool toRight = t.operationType == FileOperationType::copyToRight;
        const FileItemPtr file = toRight ? t.item->srcItem : t.item->dstItem;
        const FileItemPtr folder = toRight ? t.item->dstItem : t.item->srcItem;
        // An empty folder path is the top of the remote; joining it would give "/a.txt" instead of
        // "a.txt".
        const QString path = folder->Path.isEmpty() ? file->Name : folder->Path + QLatin1Char('/') + file->Name;
        const CompactFileItem copied{QString(), file->Name, file->IsDir, file->Size, file->ModTime, path, QString()};
        std::optional<CompactFileItem> &other = toRight ? row.rightItem : row.leftItem;
        // A copy already applied is passed over; without this, a second pass over the same list
        // would report a change again.
        if (other == copied && row.type == FileComparisonType::equal && !row.isError)
            continue;
        // The side's totals follow what now stands there.
        SideCounts &side = toRight ? m_right : m_left;
        if (copied.IsDir) {
            side.folders += other ? 0 : 1;
        } else {
            // A replaced file leaves the file count alone and swaps its bytes: 25 over an old 10
            // adds 15. A new file raises both figures.
            if (other)
                side.bytes -= std::max<qint64>(0, other->Size);
            else
                ++side.files;
            side.bytes += std::max<qint64>(0, copied.Size);
        }
        // Assigned after the counters, which still need the entry it replaces; the reference makes
        // this write to the row itself.
        other = copied;
        row.isError = false;
        if (!row.isDir)
            row.type = FileComparisonType::equal;
        changed = true;
    }
    return changed;
}

} // namespace vantrel
