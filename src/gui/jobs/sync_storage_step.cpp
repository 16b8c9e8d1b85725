/*
 * Builds the storage page of the job editor from m_state: name, source, destinations, direction
 * and notices. rebuild() makes the whole page anew, and the handlers that change a location, the
 * number of destinations or the direction write to m_state first and then call it, so the state
 * and not the widgets holds the truth. A row number r runs through the page: 0 is the source, 1
 * the destination, and r from 2 up is extraDestinations[r - 2]. The location rows must be built in
 * that order and before the add button, which uses up the captions they collected.
 */
#include "gui/jobs/sync_job_steps.h"

#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "gui/jobs/sync_step_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/remote_icon.h"
#include "gui/widgets/tinted_icon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vantrel {

using namespace syncstep;

// These lookups give null for an index past the last row; r and e must not be negative.
QLabel *SyncStorageStep::locationText(int r) const { return r < m_locations.size() ? m_locations[r] : nullptr; }
QWidget *SyncStorageStep::selectButton(int r) const { return r < m_selects.size() ? m_selects[r] : nullptr; }
QWidget *SyncStorageStep::removeButton(int e) const { return e < m_removes.size() ? m_removes[e] : nullptr; }
// value() gives null for an index outside the list, negative ones included.
QRadioButton *SyncStorageStep::directionButton(int d) const { return m_directions.value(d); }

// Appends to m_heads, m_locations and m_selects, so calls must come in rising order of r for
// locationText(r) and selectButton(r) to find this row. An empty caption still yields a blank
// head, which takes part in the width of the caption column.
QWidget *SyncStorageStep::locationRow(const QString &caption, int r, const QString &remote, const QString &path)
{
    auto *head = caption.isEmpty() ? new QLabel : label(caption + QLatin1Char(':'), 14, true);
    m_heads << head; // the column takes the widest caption's width

    auto *icon = new QLabel;
    icon->setFixedSize(25, 25);
    icon->setAlignment(Qt::AlignCenter);
    QImage image;
    if (!remote.isEmpty())
        if (auto *remotes = ServiceSlot<FetchRemoteList>::tryGet()) {
            // An item without a name counts as unknown unless the remote is a local root. The
            // image then stays null, as it does with no remote or no list service, and the
            // question mark is shown below.
            const RemoteItem item = remotes->getRemoteItem(remote);
            if (!item.remoteName.isEmpty() || isLocalRootName(remote))
                image = remoteIconImage(item, 20);
        }
    icon->setPixmap(image.isNull() ? tintedPixmap(QIcon(QStringLiteral(":/icons/jobs/question.svg")), 20, kGrey400)
                                   : QPixmap::fromImage(image));
    icon->setObjectName(image.isNull() ? QStringLiteral("unknownRemoteIcon") : QStringLiteral("remoteIcon"));

    auto *text = new QLabel;
    text->setFixedWidth(279);
    text->setObjectName(QStringLiteral("location%1").arg(r));
    // The visible text may be cut to 279 pixels, so the tooltip and the "location" property carry
    // the full "remote:path".
    const QString full = remote + QLatin1Char(':') + path;
    text->setToolTip(full);
    text->setText(text->fontMetrics().elidedText(full, Qt::ElideRight, 279));
    text->setProperty("location", full);
    m_locations << text;

    // The current location is read from m_state when the button is clicked, not when the row is
    // built. For r = 3 that is extraDestinations[1].
    auto *select = new CustomIconTextButton(QIcon(QStringLiteral(":/icons/folder.svg")), l10n().select(), [this, r] {
        QString remoteName, folder;
        if (r == 0) {
            remoteName = m_state.srcRemote;
            folder = m_state.srcPath;
        } else if (r == 1) {
            remoteName = m_state.dstRemote;
            folder = m_state.dstPath;
        } else {
            remoteName = m_state.extraDestinations[r - 2].remote;
            folder = m_state.extraDestinations[r - 2].path;
        }
        // The answer comes through a callback, so the index of a further destination is checked
        // again before it is written to; if that entry has gone, the choice is dropped and the
        // page just rebuilt.
        m_host.pickFolder(remoteName, folder, [this, r](const QString &chosenRemote, const QString &chosenPath) {
            // The state keeps paths with a slash in front: "docs/a" becomes "/docs/a" and an empty
            // choice, the root, becomes "/".
            const QString p = QLatin1Char('/') + chosenPath;
            if (r == 0) {
                m_state.srcRemote = chosenRemote;
                m_state.srcPath = p;
            } else if (r == 1) {
                m_state.dstRemote = chosenRemote;
                m_state.dstPath = p;
            } else if (r - 2 < m_state.extraDestinations.size()) {
                m_state.extraDestinations[r - 2].remote = chosenRemote;
                m_state.extraDestinations[r - 2].path = p;
            }
            rebuild();
        });
    });
    select->setObjectName(QStringLiteral("select%1").arg(r));
    select->setFixedWidth(65);
    m_selects << select;

    // Icon 25, text 279, button 65 and two gaps of 4 add up to 377, which fits in the fixed 379.
    auto *location = row({icon, text, select}, 4);
    location->setFixedWidth(379);
    return row({nullptr, head, location}, 0);
}

void SyncStorageStep::addNameRow(QVBoxLayout *column)
{
    const AppLocalizations &l = l10n();
    m_name = new QLineEdit(m_state.jobName);
    m_name->setObjectName(QStringLiteral("jobName"));
    m_name->setMaxLength(SyncJobState::kNameLimit);
    m_name->setPlaceholderText(l.allowedCharacters());
    // textEdited reports the user's typing but not setText(), so putting the filtered text back
    // does not call this handler again.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &typed) {
        const QString kept = SyncJobState::filterJobName(typed);
        if (kept != typed) {
            // setText() moves the cursor to the end, so it is put back by the number of characters
            // dropped: with 4 typed, 3 kept and the cursor at 3, it goes to 2.
            const int cursor = m_name->cursorPosition() - int(typed.size() - kept.size());
            m_name->setText(kept);
            m_name->setCursorPosition(std::max(0, cursor));
        }
        // Stored without a rebuild, which would replace the field while the user types in it.
        m_state.jobName = kept;
    });
    column->addWidget(row({label(QStringLiteral("* ") + l.jobName() + QStringLiteral(" :"), 14, true), m_name}));
    auto *hint = greyLabel(l.allowedCharacters());
    hint->setObjectName(QStringLiteral("allowedCharacters"));
    column->addWidget(hint, 0, Qt::AlignRight);
}

// With a two-way job the button is still shown, but disabled and with an empty action.
void SyncStorageStep::addDestinationButton(QVBoxLayout *column, bool oneWay)
{
    const AppLocalizations &l = l10n();
    m_addDestination = new CustomFilledButton(
        oneWay ? std::function<void()>([this] {
            m_host.pickFolder(QString(), QString(), [this](const QString &remote, const QString &path) {
                // An answer without a remote adds no destination and leaves the page as it is.
                if (remote.isEmpty())
                    return;
                m_state.extraDestinations << SyncDestination{remote, QLatin1Char('/') + path, std::nullopt};
                rebuild();
            });
        })
               : std::function<void()>(),
        QStringLiteral("+  ") + l.addDestination());
    m_addDestination->setObjectName(QStringLiteral("addDestination"));
    m_addDestination->setEnabled(oneWay);
    {
        QFont f = m_addDestination->font();
        f.setPixelSize(12);
        m_addDestination->setFont(f);
    }
    auto *spacer = new QWidget;
    // The spacer gets the width of the caption column, so the captions of this build must all be
    // in m_heads by now. The list is then emptied, or the next build would measure labels of a
    // page already replaced.
    spacer->setFixedWidth(fitLabelColumn(m_heads, 100));
    m_heads.clear();
    column->addWidget(row({nullptr, spacer, m_addDestination}, 0));
}

void SyncStorageStep::addDirectionChoice(QVBoxLayout *column)
{
    const AppLocalizations &l = l10n();
    column->addWidget(label(l.syncDirection() + QLatin1Char(':'), 14, true));
    // Owned by the widget that holds the column, so the group goes when that widget does.
    auto *group = new QButtonGroup(column->parentWidget());
    const QString texts[2] = {l.modifyingDestinationOnly(), l.bidirection()};
    auto *radios = new QWidget;
    auto *rl = new QHBoxLayout(radios);
    rl->setContentsMargins(0, 0, 0, 0);
    // The button id is the value of syncDirection itself: 0 changes the destination only, 1 is
    // two-way.
    for (int d = 0; d < 2; ++d) {
        auto *b = new QRadioButton(texts[d]);
        b->setObjectName(QStringLiteral("direction%1").arg(d));
        b->setChecked(m_state.syncDirection == d);
        // A two-way job has no further destinations.
        b->setEnabled(d == 0 || m_state.extraDestinations.isEmpty());
        group->addButton(b, d);
        rl->addWidget(b);
        m_directions << b;
    }
    rl->addStretch(1);
    // idClicked answers to clicks and not to the setChecked() above. A click on the direction
    // already set returns early, which spares the host and the page a needless update.
    connect(group, &QButtonGroup::idClicked, this, [this](int d) {
        if (m_state.syncDirection == d)
            return;
        m_state.syncDirection = d;
        // The host hears of the change after the state holds the new direction and before the page
        // is rebuilt. The callback is optional.
        if (m_host.directionChanged)
            m_host.directionChanged();
        rebuild();
    });
    column->addWidget(radios);
}

void SyncStorageStep::rebuild()
{
    // The lists point into the previous page and the row builders append to them; left filled,
    // index 0 would still name an old widget.
    m_locations.clear();
    m_selects.clear();
    m_removes.clear();
    m_directions.clear();
    m_name = nullptr;
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();

    // A standalone job has no name row, and m_name stays null for it.
    if (m_state.type != SyncJobDlgType::standalone)
        addNameRow(column);

    column->addWidget(locationRow(l.source(), 0, m_state.srcRemote, m_state.srcPath));
    column->addWidget(locationRow(l.destination(), 1, m_state.dstRemote, m_state.dstPath));
    for (int i = 0; i < m_state.extraDestinations.size(); ++i) {
        const SyncDestination &d = m_state.extraDestinations[i];
        QWidget *r = locationRow(QString(), i + 2, d.remote, d.path);
        // The handler keeps the index, not the entry. Removing one moves the later entries down,
        // and the rebuild gives their buttons matching indexes.
        auto *remove = new CustomIconTextButton(QIcon(QStringLiteral(":/icons/jobs/delete.svg")), l.remove(), [this, i] {
            if (i < m_state.extraDestinations.size())
                m_state.extraDestinations.removeAt(i);
            rebuild();
        });
        remove->setObjectName(QStringLiteral("removeDestination%1").arg(i));
        remove->setFixedWidth(75);
        m_removes << remove;
        // The cast relies on row() laying out its widgets in a QHBoxLayout.
        static_cast<QHBoxLayout *>(r->layout())->addWidget(remove);
        column->addWidget(r);
    }

    const bool oneWay = m_state.syncDirection == 0;
    addDestinationButton(column, oneWay);
    addDirectionChoice(column);

    m_emptyDir = new QCheckBox(l.createEmptyDir());
    m_emptyDir->setObjectName(QStringLiteral("createEmptyDir"));
    m_emptyDir->setChecked(m_state.createEmptyDir);
    // Nothing else on the page depends on this flag, so no rebuild is needed.
    connect(m_emptyDir, &QCheckBox::toggled, this, [this](bool on) { m_state.createEmptyDir = on; });
    column->addWidget(m_emptyDir);

    m_notice = label(oneWay ? l.noticeSync() : l.noticeBisync(), 12, false, currentTheme().error);
    m_notice->setObjectName(QStringLiteral("directionNotice"));
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);
    column->addStretch(1);
}

} // namespace vantrel
