#include "gui/jobs/sync_job_steps.h"

#include "gui/jobs/sync_step_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/tinted_icon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

using namespace syncstep;

QCheckBox *SyncFilterStep::patternBox(int group, int child) const
{
    for (const Row &r : m_rows)
        if (r.group == group && r.child == child)
            return r.box;
    return nullptr;
}

QToolButton *SyncFilterStep::expander(int group) const
{
    for (const Row &r : m_rows)
        if (r.group == group && r.child < 0)
            return r.expander;
    return nullptr;
}

QToolButton *SyncFilterStep::removeButton(int child) const
{
    for (const Row &r : m_rows)
        if (r.group == m_state.filters.othersIndex() && r.child == child)
            return r.remove;
    return nullptr;
}

void SyncFilterStep::rebuild()
{
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();
    bool *flags[3] = {&m_state.maxSizeEnabled, &m_state.maxAgeEnabled, &m_state.maxDepthEnabled};
    QString *texts[3] = {&m_state.maxSize, &m_state.maxAge, &m_state.maxDepth};
    const QString captions[3] = {l.dontSyncFilesOver(), l.dontSyncFilesOlderThanThis(), l.dontSyncFolderOverThisDepth()};
    for (int i = 0; i < 3; ++i) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("limit%1").arg(i));
        box->setChecked(*flags[i]);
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

    m_treeScroll = new QScrollArea;
    m_treeScroll->setObjectName(QStringLiteral("patternTree"));
    m_treeScroll->setWidgetResizable(true);
    m_treeScroll->setFrameShape(QFrame::NoFrame);
    m_treeScroll->viewport()->setAutoFillBackground(false);
    auto *treeFrame = new BorderFrame(m_treeScroll);
    treeFrame->setFixedSize(400, 260);
    column->addWidget(treeFrame);
    rebuildTree();

    m_addField = new QLineEdit(m_addText);
    m_addField->setObjectName(QStringLiteral("patternField"));
    m_addField->setFixedWidth(320);
    m_addField->setPlaceholderText(l.fileNameOrFileExtension());
    connect(m_addField, &QLineEdit::textEdited, this, [this](const QString &t) { m_addText = t; });
    m_add = new CustomFilledButton(
        [this] {
            if (m_state.filters.addUserPattern(m_addText)) {
                m_expanded[m_state.filters.othersIndex()] = true;
                rebuildTree();
                m_treeScroll->ensureWidgetVisible(m_rows.last().box);
            }
        },
        l.add());
    m_add->setObjectName(QStringLiteral("addPattern"));
    m_add->setFixedHeight(25);
    column->addWidget(row({m_addField, m_add, nullptr}));
    column->addStretch(1);
}

void SyncFilterStep::rebuildTree()
{
    const int scrolled = m_treeScroll->widget() ? m_treeScroll->verticalScrollBar()->value() : 0;
    m_rows.clear();
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(0);
    const QColor iconColour = currentTheme().onDialogBox;
    const QPixmap filterIcon = tintedPixmap(QIcon(QStringLiteral(":/icons/jobs/filter.svg")), 20, QColor(0x21, 0x96, 0xF3));
    const QList<FilterTreeNode> &roots = m_state.filters.roots();
    auto addRow = [&](int group, int child, const FilterTreeNode &node) {
        auto *line = new QWidget;
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(child < 0 ? 0 : 22, 0, 0, 0);
        h->setSpacing(4);
        QToolButton *expander = nullptr;
        if (child < 0) {
            expander = iconButton(m_expanded[group] ? QStringLiteral(":/icons/jobs/chevron_down.svg")
                                                    : QStringLiteral(":/icons/jobs/chevron_right.svg"),
                                  16, iconColour);
            expander->setObjectName(QStringLiteral("expand%1").arg(group));
            connect(expander, &QToolButton::clicked, this, [this, group] {
                m_expanded[group] = !m_expanded[group];
                rebuildTree();
            });
        } else {
            expander = new QToolButton;
            expander->setAutoRaise(true);
            expander->setFixedSize(22, 22);
            expander->setEnabled(false);
        }
        h->addWidget(expander);
        auto *box = new QCheckBox;
        box->setObjectName(child < 0 ? QStringLiteral("group%1").arg(group)
                                     : QStringLiteral("pattern%1_%2").arg(group).arg(child));
        box->setTristate(true);
        connect(box, &QCheckBox::clicked, this, [this, group, child] {
            m_state.filters.tap(group, child);
            showMarks();
        });
        h->addWidget(box);
        auto *icon = new QLabel;
        icon->setPixmap(filterIcon);
        h->addWidget(icon);
        auto *title = label(node.title, 13);
        title->setToolTip(node.title);
        h->addWidget(title);
        QToolButton *remove = nullptr;
        if (node.isCustom) {
            remove = iconButton(QStringLiteral(":/icons/jobs/remove_circle.svg"), 16, currentTheme().error);
            remove->setObjectName(QStringLiteral("removePattern%1").arg(child));
            connect(remove, &QToolButton::clicked, this, [this, child] {
                m_state.filters.removeUserPattern(child);
                rebuildTree();
            });
            h->addWidget(remove);
        }
        h->addStretch(1);
        v->addWidget(line);
        m_rows.append(Row{group, child, box, expander, remove});
    };
    for (int g = 0; g < roots.size(); ++g) {
        addRow(g, -1, roots[g]);
        if (m_expanded[g])
            for (int c = 0; c < roots[g].children.size(); ++c)
                addRow(g, c, roots[g].children[c]);
    }
    v->addStretch(1);
    m_treeScroll->setWidget(content);
    showMarks();
    m_treeScroll->verticalScrollBar()->setValue(scrolled);
}

void SyncFilterStep::showMarks()
{
    for (const Row &r : m_rows) {
        const FilterTreeNode &n = m_state.filters.node(r.group, r.child);
        r.box->setCheckState(n.isIndeterminate ? Qt::PartiallyChecked : n.isChecked ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace vantrel
