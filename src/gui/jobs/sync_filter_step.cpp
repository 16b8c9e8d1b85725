/*
 * Builds the page that limits a sync by size, age and depth and lists the patterns to exclude as
 * foldable groups in a flat list view. The limits write straight into the shared state. For the
 * patterns, mouse presses reported by the row delegate and the keys that change something meet in
 * press(), which alters the filters or the fold state and then refreshes the model. View, model
 * and delegate are made again by each rebuild, while the fold state and the half-typed pattern
 * live in members and survive it.
 */
#include "gui/jobs/sync_job_steps.h"

#include "gui/jobs/sync_step_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_filled_button.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantrel {

using namespace syncstep;

// Gives an empty rectangle when there is no model yet or the model has no row for the pair.
QRect SyncFilterStep::partRect(int group, int child, PatternRowDelegate::Part part) const
{
    const int r = m_model ? m_model->rowOf(group, child) : -1;
    if (r < 0)
        return {};
    const QModelIndex index = m_model->index(r);
    // Scrolling has to come before visualRect(), whose result is in viewport coordinates and
    // shifts with the scroll position. Asking for a part can therefore move the list.
    m_view->scrollTo(index);
    return m_delegate->partRect(m_view->visualRect(index), index, part);
}

Qt::CheckState SyncFilterStep::patternState(int group, int child) const
{
    const int r = m_model ? m_model->rowOf(group, child) : -1;
    // A pair without a row also answers Unchecked, so the result alone does not tell whether the
    // pattern is shown.
    return r < 0 ? Qt::Unchecked : Qt::CheckState(m_model->index(r).data(Qt::CheckStateRole).toInt());
}

void SyncFilterStep::rebuild()
{
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();
    // Pointers into m_state let one loop wire all three limits. The handlers keep these pointers,
    // so the state must stay at its address as long as the page lives.
    bool *flags[3] = {&m_state.maxSizeEnabled, &m_state.maxAgeEnabled, &m_state.maxDepthEnabled};
    QString *texts[3] = {&m_state.maxSize, &m_state.maxAge, &m_state.maxDepth};
    const QString captions[3] = {l.dontSyncFilesOver(), l.dontSyncFilesOlderThanThis(), l.dontSyncFolderOverThisDepth()};
    for (int i = 0; i < 3; ++i) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("limit%1").arg(i));
        box->setChecked(*flags[i]);
        // The capture copies the pointer out of the local array, since the array itself is gone
        // once rebuild() returns.
        connect(box, &QCheckBox::toggled, this, [flag = flags[i]](bool on) { *flag = on; });
        auto *field = compactField(*texts[i], 50);
        field->setObjectName(QStringLiteral("limitField%1").arg(i));
        connect(field, &QLineEdit::textEdited, this, [text = texts[i]](const QString &t) { *text = t; });
        m_limitBoxes[i] = box;
        m_limitFields[i] = field;
        auto *captionLabel = label(captions[i]);
        QWidget *r = i == 0 ? row({box, captionLabel, field, label(QStringLiteral("MB")), nullptr})
                            : row({box, captionLabel, field, nullptr});
        column->addWidget(r);
        if (i == 1) {
            auto *sample = greyLabel(l.dontSyncFilesOlderThanThisSample(), 11);
            sample->setContentsMargins(40, 0, 0, 0);
            column->addWidget(sample);
        }
    }
    column->addWidget(label(l.specifyWhichFilesOrFileTypesToExclude()));

    addPatternList(column);

    // The typed text is mirrored in m_addText, so a rebuild caused by a language or theme change
    // puts it back.
    m_addField = new QLineEdit(m_addText);
    m_addField->setObjectName(QStringLiteral("patternField"));
    m_addField->setFixedWidth(320);
    m_addField->setPlaceholderText(l.fileNameOrFileExtension());
    connect(m_addField, &QLineEdit::textEdited, this, [this](const QString &t) { m_addText = t; });
    m_add = new CustomFilledButton(
        [this] {
            // A text the filters refuse leaves the list as it is. After an accepted one the group
            // is unfolded before the reload, because the row to scroll to must exist first. The
            // new pattern is taken to be the last child: with five children it is looked up as
            // child 4.
            if (m_state.filters.addUserPattern(m_addText)) {
                const int others = m_state.filters.othersIndex();
                m_expanded[others] = true;
                reloadRows();
                m_view->scrollTo(m_model->index(m_model->rowOf(others, m_state.filters.others().children.size() - 1)));
            }
        },
        l.add());
    m_add->setObjectName(QStringLiteral("addPattern"));
    m_add->setFixedHeight(25);
    column->addWidget(row({m_addField, m_add, nullptr}));
    column->addStretch(1);
}

void SyncFilterStep::addPatternList(QVBoxLayout *column)
{
    m_view = new QListView;
    m_view->setObjectName(QStringLiteral("patternTree"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view may then measure one row and reuse its size, so the delegate has to give all rows
    // the same height.
    m_view->setUniformItemSizes(true);
    m_view->setContentsMargins(0, 0, 0, 0);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    m_model = new PatternRowModel(m_state.filters, m_expanded, m_view);
    m_delegate = new PatternRowDelegate(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    // The filter sees the keys before the list view applies its own navigation to them.
    m_view->installEventFilter(this);
    connect(m_delegate, &PatternRowDelegate::pressed, this, [this](const QModelIndex &index, PatternRowDelegate::Part part) {
        const PatternRowModel::Row r = m_model->rowAt(index.row());
        press(r.group, r.child, part);
    });
    auto *frame = new BorderFrame(m_view);
    frame->setFixedSize(400, 260);
    column->addWidget(frame);
}

// Folding and removing change which rows exist and need a full reloadRows(); a tick changes only
// the marks, so the model just announces those. Removal passes on the child index without the
// group, so it may be asked only for a pattern the user added.
void SyncFilterStep::press(int group, int child, PatternRowDelegate::Part part)
{
    switch (part) {
    case PatternRowDelegate::Part::expander:
        m_expanded[group] = !m_expanded[group];
        reloadRows();
        break;
    case PatternRowDelegate::Part::box:
        m_state.filters.tap(group, child);
        m_model->marksChanged();
        break;
    case PatternRowDelegate::Part::remove:
        m_state.filters.removeUserPattern(child);
        reloadRows();
        break;
    case PatternRowDelegate::Part::none:
        break;
    }
}

void SyncFilterStep::reloadRows()
{
    // The current row is remembered as group and child because row numbers shift. When a first
    // group with three children is folded, the second group moves from row 4 to row 1.
    const PatternRowModel::Row current = m_model->rowAt(m_view->currentIndex().row());
    const int scrolled = m_view->verticalScrollBar()->value();
    m_model->reload();
    // The layout is forced now so that the scroll bar has its new range before the old position is
    // set; against a stale range the value could be cut off.
    m_view->doItemsLayout();
    m_view->verticalScrollBar()->setValue(scrolled);
    // The keyboard stays on its row, or on the group of a pattern that went.
    int at = m_model->rowOf(current.group, current.child);
    if (at < 0 && current.group >= 0)
        at = m_model->rowOf(current.group, -1);
    // NoUpdate moves the current index without selecting anything.
    if (at >= 0)
        m_view->selectionModel()->setCurrentIndex(m_model->index(at), QItemSelectionModel::NoUpdate);
}

// Space ticks the current row, Right and Left expand and fold a group (Left on a pattern
// goes to its group), Delete removes a pattern of the user's.
bool SyncFilterStep::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || event->type() != QEvent::KeyPress)
        return SyncStepPage::eventFilter(watched, event);
    const QModelIndex current = m_view->currentIndex();
    // Without a current row the key goes on to the view, which can then choose one itself.
    if (!current.isValid())
        return false;
    const PatternRowModel::Row r = m_model->rowAt(current.row());
    // True only for the row of an unfolded group; a pattern's row has a child index of 0 or more.
    const bool expanded = r.child < 0 && m_expanded.value(r.group);
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Space:
        press(r.group, r.child, PatternRowDelegate::Part::box);
        return true;
    case Qt::Key_Right:
        // The key is consumed even when there is nothing to unfold, so the view does not act on it
        // as well.
        if (r.child < 0 && !expanded)
            press(r.group, r.child, PatternRowDelegate::Part::expander);
        return true;
    case Qt::Key_Left:
        // Child -1 stands for the row of the group itself.
        if (r.child >= 0)
            m_view->setCurrentIndex(m_model->index(m_model->rowOf(r.group, -1)));
        else if (expanded)
            press(r.group, r.child, PatternRowDelegate::Part::expander);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The role marks the patterns that may be removed; on other rows the key is swallowed
        // without effect.
        if (current.data(PatternRowModel::CustomRole).toBool())
            press(r.group, r.child, PatternRowDelegate::Part::remove);
        return true;
    default:
        return false;
    }
}

} // namespace vantrel
