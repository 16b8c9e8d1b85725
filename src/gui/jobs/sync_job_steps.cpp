/*
 * Builds the four pages of the sync job editor out of a SyncJobState, which holds the values while
 * the widgets only show them. Edits are written to m_state in each widget's own handler, and a
 * change that alters the layout then calls rebuild(), which gets an empty column from
 * freshColumn() and creates the controls again. Widget pointers held from before a rebuild are
 * therefore stale and have to be fetched again through the accessors. Anything beyond a page goes
 * through m_host: the folder picker, the change of direction and schedule errors. Nothing here
 * saves or starts a job.
 */
#include "gui/jobs/sync_job_steps.h"

#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/remote_icon.h"
#include "gui/widgets/tinted_icon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The text is plain, so markup characters in a file pattern or a translation appear as typed.
// Without a valid colour the palette is left untouched and the label takes the colour of its
// surroundings.
QLabel *label(const QString &text, int pixelSize = 14, bool bold = false, QColor colour = {})
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    QFont f = currentTheme().font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    return l;
}

QLabel *greyLabel(const QString &text, int pixelSize = 12) { return label(text, pixelSize, false, kGrey400.darker(130)); }

// The input method hint only steers on-screen keyboards and rejects nothing. Whatever is typed
// reaches the caller's handler as it stands, so checking the number is left to the state.
QLineEdit *compactField(const QString &text, int width)
{
    auto *e = new QLineEdit(text);
    e->setFixedWidth(width);
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

QIcon tinted(const QString &path, int size, const QColor &colour)
{
    return QIcon(tintedPixmap(QIcon(path), size, colour));
}

// The button is six pixels larger than its icon each way: an icon of 16 gives a button of 22,
// which the blank placeholder in rebuildTree() has to match.
QToolButton *iconButton(const QString &path, int size, const QColor &colour)
{
    auto *b = new QToolButton;
    b->setAutoRaise(true);
    b->setIcon(tinted(path, size, colour));
    b->setIconSize(QSize(size, size));
    b->setFixedSize(size + 6, size + 6);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A null entry in the list becomes a stretch, so its position decides the alignment: first pushes
// the widgets to the right, last pushes them to the left. The layout hands the widgets to the
// returned row, which then owns them.
QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 8)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget *x : widgets) {
        if (x)
            h->addWidget(x);
        else
            h->addStretch(1);
    }
    return w;
}

// A thin grey line around one child, painted rather than styled: a style sheet here
// would restyle every control inside it.
class BorderFrame : public QWidget {
public:
    // The margin of one pixel keeps the child off the outline, which is painted on the frame
    // itself and would otherwise be covered.
    explicit BorderFrame(QWidget *child)
    {
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(1, 1, 1, 1);
        v->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(kGrey400);
        // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size.
        // For a frame of 400 by 260 the rectangle is 399 by 259, so the last line falls on pixel
        // 399 and stays inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

// Sets up only the scrolling frame. The page has no content until rebuild() is called on it. With
// the horizontal scroll bar off, a row wider than the viewport is cut and cannot be scrolled to,
// so the fixed widths used by the steps have to fit.
SyncStepPage::SyncStepPage(SyncJobState &state, SyncStepHost host, QWidget *parent)
    : QWidget(parent), m_state(state), m_host(std::move(host)), m_scroll(new QScrollArea)
{
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *box = new CustomContainerInDlg(m_scroll, std::nullopt, 568, QMargins(16, 12, 16, 12));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
}

// Returns the empty layout of a new content widget that replaces the old one. takeWidget() comes
// before setWidget() because the scroll area would delete a widget it still holds on the spot. The
// page also returns to its top, so each rebuild loses the scroll position.
QVBoxLayout *SyncStepPage::freshColumn()
{
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 8, 0);
    v->setSpacing(10);
    // The previous content goes once control is back in the event loop: a rebuild often
    // runs inside a handler of one of its own buttons.
    if (QWidget *previous = m_scroll->takeWidget())
        previous->deleteLater();
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(0);
    return v;
}

// ---- Step 1 -------------------------------------------------------------------------

QLabel *SyncStorageStep::locationText(int r) const { return r < m_locations.size() ? m_locations[r] : nullptr; }
QWidget *SyncStorageStep::selectButton(int r) const { return r < m_selects.size() ? m_selects[r] : nullptr; }
// Counts extra destinations from 0, unlike the row numbers above: the button for row 2 has index 0
// here.
QWidget *SyncStorageStep::removeButton(int e) const { return e < m_removes.size() ? m_removes[e] : nullptr; }
QRadioButton *SyncStorageStep::directionButton(int d) const { return m_directions.value(d); }

// Builds one row and appends its label, text and button to m_heads, m_locations and m_selects. The
// accessors look rows up by position, so rebuild() has to call this in order of r, without gaps.
// An empty caption still yields a blank label, which keeps the caption column's width for the
// extra destinations.
QWidget *SyncStorageStep::locationRow(const QString &caption, int r, const QString &remote, const QString &path)
{
    auto *head = caption.isEmpty() ? new QLabel : label(caption + QLatin1Char(':'), 14, true);
    m_heads << head; // the column takes the widest caption's width

    auto *icon = new QLabel;
    icon->setFixedSize(25, 25);
    icon->setAlignment(Qt::AlignCenter);
    QImage image;
    // The question mark stays when no remote is chosen, when the remote list service is not
    // available, or when the list returns an item without a name. Local roots are the exception:
    // they get their icon even if the item has no name.
    if (!remote.isEmpty())
        if (auto *remotes = ServiceSlot<FetchRemoteList>::tryGet()) {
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
    // The label shows a shortened text, so the full location is kept in the tooltip and in the
    // "location" property. Code that needs the real value must read the property, not the text.
    const QString full = remote + QLatin1Char(':') + path;
    text->setToolTip(full);
    text->setText(text->fontMetrics().elidedText(full, Qt::ElideRight, 279));
    text->setProperty("location", full);
    m_locations << text;

    // Row r maps to extra destination r - 2, so row 3 opens the picker at extraDestinations[1].
    // The values are read at the click and not when the row is built, so the picker starts from
    // the current state.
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
        m_host.pickFolder(remoteName, folder, [this, r](const QString &chosenRemote, const QString &chosenPath) {
            // The leading slash is added here: a chosen path "a/b" is stored as "/a/b", and an
            // empty one, the root of the remote, as "/".
            const QString p = QLatin1Char('/') + chosenPath;
            if (r == 0) {
                m_state.srcRemote = chosenRemote;
                m_state.srcPath = p;
            } else if (r == 1) {
                m_state.dstRemote = chosenRemote;
                // The answer arrives later than the click, so the index is checked again. If the
                // extra destination is gone by then, the choice is dropped and the page is only
                // redrawn.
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

    auto *location = row({icon, text, select}, 4);
    // The parts need 25 + 4 + 279 + 4 + 65 = 377 pixels, so 379 just holds them. A change to the
    // icon, text or button width has to be carried over to this number.
    location->setFixedWidth(379);
    return row({nullptr, head, location}, 0);
}

// The lists are emptied first because they point at widgets of the content that freshColumn() is
// about to discard. The direction is read once per build, and the button, radio buttons and notice
// all depend on it, which is why a change of direction has to come back through here.
void SyncStorageStep::rebuild()
{
    m_locations.clear();
    m_selects.clear();
    m_removes.clear();
    m_directions.clear();
    m_name = nullptr;
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();

    // A standalone editor has no name field, so m_name stays null there and callers have to test
    // it.
    if (m_state.type != SyncJobDlgType::standalone) {
        m_name = new QLineEdit(m_state.jobName);
        m_name->setObjectName(QStringLiteral("jobName"));
        m_name->setMaxLength(SyncJobState::kNameLimit);
        m_name->setPlaceholderText(l.allowedCharacters());
        connect(m_name, &QLineEdit::textEdited, this, [this](const QString &typed) {
            const QString kept = SyncJobState::filterJobName(typed);
            if (kept != typed) {
                // The cursor moves back by the number of characters dropped. If one refused
                // character was typed and the cursor stands at 3, it goes to 2 and not to the end,
                // where setText() would leave it. setText() does not emit textEdited, so this
                // handler is not entered again.
                const int cursor = m_name->cursorPosition() - int(typed.size() - kept.size());
                m_name->setText(kept);
                m_name->setCursorPosition(std::max(0, cursor));
            }
            m_state.jobName = kept;
        });
        column->addWidget(row({label(QStringLiteral("* ") + l.jobName() + QStringLiteral(" :"), 14, true), m_name}));
        auto *hint = greyLabel(l.allowedCharacters());
        hint->setObjectName(QStringLiteral("allowedCharacters"));
        column->addWidget(hint, 0, Qt::AlignRight);
    }

    column->addWidget(locationRow(l.source(), 0, m_state.srcRemote, m_state.srcPath));
    column->addWidget(locationRow(l.destination(), 1, m_state.dstRemote, m_state.dstPath));
    for (int i = 0; i < m_state.extraDestinations.size(); ++i) {
        const SyncDestination &d = m_state.extraDestinations[i];
        QWidget *r = locationRow(QString(), i + 2, d.remote, d.path);
        // The button remembers its position in the list, not the destination itself. After a
        // removal the later entries move up by one, so the rebuild is needed to give the remaining
        // buttons their new numbers.
        auto *remove = new CustomIconTextButton(QIcon(QStringLiteral(":/icons/jobs/delete.svg")), l.remove(), [this, i] {
            if (i < m_state.extraDestinations.size())
                m_state.extraDestinations.removeAt(i);
            rebuild();
        });
        remove->setObjectName(QStringLiteral("removeDestination%1").arg(i));
        remove->setFixedWidth(65);
        m_removes << remove;
        // The cast relies on row() putting a QHBoxLayout on the widget it returns. A different
        // layout there would break this line without a compile error.
        static_cast<QHBoxLayout *>(r->layout())->addWidget(remove);
        column->addWidget(r);
    }

    const bool oneWay = m_state.syncDirection == 0;
    // Extra destinations exist only for one-way jobs. For a two-way job the button is disabled and
    // also gets an empty action. The radio buttons below enforce the other half of the rule by
    // locking the two-way choice while extra destinations remain.
    m_addDestination = new CustomFilledButton(
        oneWay ? std::function<void()>([this] {
            m_host.pickFolder(QString(), QString(), [this](const QString &remote, const QString &path) {
                // An empty remote means there is nothing to add, so the list and the page stay as
                // they are.
                if (remote.isEmpty())
                    return;
                m_state.extraDestinations << SyncDestination{remote, QLatin1Char('/') + path, std::nullopt};
                rebuild();
            });
        })
               : std::function<void()>(),
        QStringLiteral("+  ") + l.add() + QLatin1Char(' ') + l.destination());
    m_addDestination->setObjectName(QStringLiteral("addDestination"));
    m_addDestination->setEnabled(oneWay);
    {
        QFont f = m_addDestination->font();
        f.setPixelSize(12);
        m_addDestination->setFont(f);
    }
    auto *spacer = new QWidget;
    // Runs after the last locationRow(), since the column width depends on all the captions
    // collected in m_heads. The list is then cleared because its labels belong to this content and
    // will not outlive the next rebuild.
    spacer->setFixedWidth(fitLabelColumn(m_heads, 100));
    m_heads.clear();
    column->addWidget(row({nullptr, spacer, m_addDestination}, 0));

    column->addWidget(label(l.syncDirection() + QLatin1Char(':'), 14, true));
    // The group belongs to the content widget and goes away with it. Owned by the page, one more
    // group would pile up with each rebuild.
    auto *group = new QButtonGroup(column->parentWidget());
    const QString texts[2] = {l.modifyingDestinationOnly(), l.bidirection()};
    auto *radios = new QWidget;
    auto *rl = new QHBoxLayout(radios);
    rl->setContentsMargins(0, 0, 0, 0);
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
    connect(group, &QButtonGroup::idClicked, this, [this](int d) {
        // idClicked also fires when the button already chosen is clicked again. Returning here
        // avoids a needless rebuild and a false message to the host.
        if (m_state.syncDirection == d)
            return;
        m_state.syncDirection = d;
        // The hook is optional. It runs after the state has changed, so the host already sees the
        // new direction.
        if (m_host.directionChanged)
            m_host.directionChanged();
        rebuild();
    });
    column->addWidget(radios);

    m_emptyDir = new QCheckBox(l.createEmptyDir());
    m_emptyDir->setObjectName(QStringLiteral("createEmptyDir"));
    m_emptyDir->setChecked(m_state.createEmptyDir);
    connect(m_emptyDir, &QCheckBox::toggled, this, [this](bool on) { m_state.createEmptyDir = on; });
    column->addWidget(m_emptyDir);

    m_notice = label(oneWay ? l.noticeSync() : l.noticeBisync(), 12, false, currentTheme().error);
    m_notice->setObjectName(QStringLiteral("directionNotice"));
    m_notice->setWordWrap(true);
    column->addWidget(m_notice);
    column->addStretch(1);
}

// ---- Step 2 -------------------------------------------------------------------------

QWidget *SyncAdvancedStep::numberSetting(const QString &title, const QString &subtitle, SyncNumber f)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *field = compactField(m_state.number(f), 70);
    field->setObjectName(QStringLiteral("number%1").arg(int(f)));
    m_numbers[int(f)] = field;
    // number() returns a reference into the state, so the typed text is stored as it is, including
    // text that is not a number.
    connect(field, &QLineEdit::textEdited, this, [this, f](const QString &t) { m_state.number(f) = t; });
    auto *up = iconButton(QStringLiteral(":/icons/jobs/chevron_up.svg"), 19, currentTheme().onDialogBox);
    auto *down = iconButton(QStringLiteral(":/icons/jobs/chevron_down.svg"), 19, currentTheme().onDialogBox);
    up->setObjectName(QStringLiteral("up%1").arg(int(f)));
    down->setObjectName(QStringLiteral("down%1").arg(int(f)));
    m_steps[int(f) * 2] = up;
    m_steps[int(f) * 2 + 1] = down;
    // The init capture copies delta into the handler, since a structured binding cannot be
    // captured directly before C++20. Each arrow thus keeps its own +1 or -1.
    for (auto [button, delta] : {std::pair{up, 1}, std::pair{down, -1}})
        connect(button, &QToolButton::clicked, this, [this, f, delta = delta, field] {
            // The state does the counting and the field then shows the result. setText() does not
            // emit textEdited, so the value is not written back a second time.
            m_state.stepNumber(f, delta);
            field->setText(m_state.number(f));
        });
    auto *arrows = new QWidget;
    auto *al = new QVBoxLayout(arrows);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(0);
    al->addWidget(up);
    al->addWidget(down);
    auto *titleLabel = label(title);
    auto *line = new QWidget;
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(titleLabel, 3);
    h->addWidget(row({nullptr, field, arrows}, 2), 1);
    v->addWidget(line);
    auto *sub = greyLabel(subtitle);
    sub->setWordWrap(true);
    v->addWidget(sub);
    return w;
}

// The value is set before the signal is connected, so building the page never calls changed; only
// a later toggle does.
QCheckBox *SyncAdvancedStep::checkSetting(QVBoxLayout *column, const QString &title, const QString &subtitle,
                                          bool value, std::function<void(bool)> changed)
{
    auto *box = new QCheckBox;
    box->setChecked(value);
    connect(box, &QCheckBox::toggled, this, [changed](bool on) { changed(on); });
    auto *line = new QWidget;
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(label(title), 3);
    h->addWidget(row({nullptr, box}), 1);
    column->addWidget(line);
    auto *sub = greyLabel(subtitle);
    sub->setWordWrap(true);
    column->addWidget(sub);
    return box;
}

// Shows the resync and force options for two-way jobs only; for one-way jobs m_resync and m_force
// are null. The direction is read here and not watched, so after a change on the storage page this
// page stays out of date until it is rebuilt.
void SyncAdvancedStep::rebuild()
{
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();
    const bool twoWay = m_state.syncDirection == 1;
    column->addWidget(label(l.performance() + QLatin1Char(':'), 15, true));
    column->addWidget(numberSetting(l.advancedSettings1Title(), l.advancedSettings1Subtitle(), SyncNumber::transfers));
    column->addWidget(
        numberSetting(l.advancedSettings2Title(), l.advancedSettings2Subtitle(), SyncNumber::multiThreadStreams));
    column->addWidget(numberSetting(l.advancedSettings3Title(), l.advancedSettings3Subtitle(), SyncNumber::checkers));
    column->addWidget(label(l.safetyAndIntegrity() + QLatin1Char(':'), 15, true));
    m_resync = nullptr;
    m_force = nullptr;
    if (twoWay) {
        m_resync = checkSetting(column, l.resyncToVerifyPathsAreValid(), l.resyncSubTitle(), m_state.resync,
                                [this](bool on) { m_state.resync = on; });
        m_resync->setObjectName(QStringLiteral("resync"));
    }
    m_checkSum = checkSetting(column, l.enableChecksumToCompareFiles(),
                              l.checkForFileChangesWithSizeAndChecksumIfAvailable(), m_state.checkSum,
                              [this](bool on) { m_state.checkSum = on; });
    m_checkSum->setObjectName(QStringLiteral("checkSum"));
    if (twoWay) {
        m_force = checkSetting(column, l.forceSync(), l.forceSyncSubTitle(), m_state.forceSync,
                               [this](bool on) { m_state.forceSync = on; });
        m_force->setObjectName(QStringLiteral("forceSync"));
    }
    column->addWidget(label(l.errorControl() + QLatin1Char(':'), 15, true));
    column->addWidget(numberSetting(l.advancedSettings4Title(), l.advancedSettings4Subtitle(), SyncNumber::retries));
    auto *restore = new QPushButton(l.restoreDefault());
    restore->setObjectName(QStringLiteral("restoreDefault"));
    restore->setFlat(true);
    restore->setCursor(Qt::PointingHandCursor);
    // Resetting the state does not touch the widgets, so the rebuild is what brings the default
    // values onto the page.
    connect(restore, &QPushButton::clicked, this, [this] {
        m_state.restoreDefaults();
        rebuild();
    });
    m_restore = restore;
    column->addWidget(restore, 0, Qt::AlignLeft);
    column->addStretch(1);
}

// ---- Step 3 -------------------------------------------------------------------------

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
    // User patterns are looked for only in the group at othersIndex(), where the add button puts
    // them. Null also comes back while that group is collapsed.
    for (const Row &r : m_rows)
        if (r.group == m_state.filters.othersIndex() && r.child == child)
            return r.remove;
    return nullptr;
}

void SyncFilterStep::rebuild()
{
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();
    // These arrays pair each limit's switch with its text. The handlers copy the single pointer
    // out of the array, which is gone when this method returns; the pointer leads to the member of
    // m_state and stays usable as long as that object does.
    bool *flags[3] = {&m_state.maxSizeEnabled, &m_state.maxAgeEnabled, &m_state.maxDepthEnabled};
    QString *texts[3] = {&m_state.maxSize, &m_state.maxAge, &m_state.maxDepth};
    const QString captions[3] = {l.dontSyncFilesOver(), l.dontSyncFilesOlderThanThis(), l.dontSyncFolderOverThisDepth()};
    for (int i = 0; i < 3; ++i) {
        auto *box = new QCheckBox;
        box->setObjectName(QStringLiteral("limit%1").arg(i));
        box->setChecked(*flags[i]);
        // Switching a limit off changes only its flag. The typed value is kept and is there again
        // when the limit is switched back on.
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

    // The text being typed is kept in m_addText, so a half-entered pattern survives a rebuild of
    // the page.
    m_addField = new QLineEdit(m_addText);
    m_addField->setObjectName(QStringLiteral("patternField"));
    m_addField->setFixedWidth(320);
    m_addField->setPlaceholderText(l.fileNameOrFileExtension());
    connect(m_addField, &QLineEdit::textEdited, this, [this](const QString &t) { m_addText = t; });
    m_add = new CustomFilledButton(
        [this] {
            // A refused pattern changes nothing. An accepted one opens its group first, because
            // rebuildTree() creates rows for expanded groups only and the new pattern would
            // otherwise stay hidden.
            if (m_state.filters.addUserPattern(m_addText)) {
                m_expanded[m_state.filters.othersIndex()] = true;
                rebuildTree();
                // Scrolls to the last row built. That is the new pattern as long as its group is
                // the last root and new patterns go to the end of it.
                m_treeScroll->ensureWidgetVisible(m_rows.last().box);
            }
        },
        l.add());
    m_add->setObjectName(QStringLiteral("addPattern"));
    m_add->setFixedHeight(25);
    column->addWidget(row({m_addField, m_add, nullptr}));
    column->addStretch(1);
}

// Recreates the rows from the filter tree and the expanded flags, and refills m_rows to match. It
// needs m_treeScroll, so rebuild() creates that first. Unlike a rebuild of the page, it notes the
// scroll position and sets it again at the end; a new scroll area without content starts at 0.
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
    // The lambda borrows local variables by reference and is used only inside this method. The
    // click handlers within it outlive the call and therefore capture this, group and child by
    // value. A child of -1 stands for the group's own row.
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
            // A disabled blank button takes the place of the arrow, so the parts line up. Group
            // boxes start at 22 + 4 = 26 pixels, and pattern boxes, with their indent of 22, at
            // 48.
            expander = new QToolButton;
            expander->setAutoRaise(true);
            expander->setFixedSize(22, 22);
            expander->setEnabled(false);
        }
        h->addWidget(expander);
        auto *box = new QCheckBox;
        box->setObjectName(child < 0 ? QStringLiteral("group%1").arg(group)
                                     : QStringLiteral("pattern%1_%2").arg(group).arg(child));
        // Three states are needed to show a group that is partly chosen. The box would step
        // through them on its own at a click, but showMarks() then overwrites it with what tap()
        // decided.
        box->setTristate(true);
        // Uses clicked, which only a user action emits. With a signal that also reports changes
        // made in code, the setCheckState() calls in showMarks() would lead back into this
        // handler.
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
        // The remove pointer is null for patterns that are not the user's own, and for those the
        // lookup in removeButton() returns null as well.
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

// Goes over all the rows, because one tap can change the marks of a group and its patterns
// together. The positions stored in m_rows must still fit the filter tree, so adding or removing a
// pattern calls for rebuildTree() instead. The indeterminate state wins over the checked one.
void SyncFilterStep::showMarks()
{
    for (const Row &r : m_rows) {
        const FilterTreeNode &n = m_state.filters.node(r.group, r.child);
        r.box->setCheckState(n.isIndeterminate ? Qt::PartiallyChecked : n.isChecked ? Qt::Checked : Qt::Unchecked);
    }
}

// ---- Step 4 -------------------------------------------------------------------------

RunCalendar::RunCalendar(QWidget *parent) : QCalendarWidget(parent)
{
    // The month is chosen by the tabs of the schedule page, so the calendar's own navigation is
    // hidden, and clicking a day selects nothing.
    setNavigationBarVisible(false);
    setFirstDayOfWeek(Qt::Sunday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setSelectionMode(QCalendarWidget::NoSelection);
    const QDate today = QDate::currentDate();
    setDateRange(QDate(today.year(), 1, 1), QDate(today.year() + 100, 12, 31));
}

// Only the date of each run counts, so several runs on one day give a single mark. The cells have
// to be redrawn because paintCell() reads m_marked.
void RunCalendar::setRuns(const QList<QDateTime> &runs)
{
    m_marked.clear();
    for (const QDateTime &t : runs)
        m_marked.insert(t.date());
    updateCells();
}

// Draws the whole cell without calling the base class. The circle comes first so that the number
// lies on top, and each part restores the painter so that its brush, pen and font do not leak into
// the next.
void RunCalendar::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    // Days of the neighbouring months are drawn in grey and get no circle, even if a run falls on
    // them. Their marks show once their own month is open.
    const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
    if (inMonth && m_marked.contains(date)) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x90, 0xCA, 0xF9));
        // The circle follows the shorter side of the cell less 4 pixels: a cell of 40 by 30 gives
        // a diameter of 26, centred by stepping back 13 from the middle.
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

// An empty refusal text means the schedule is accepted. On refusal the method stops before the
// state changes, so the earlier preview stays visible. previewSchedule() has to run before
// rebuild(), which takes the runs and months from the state.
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

// Builds the schedule fields and the preview from the state. The preview shows the runs stored
// there and does not follow typing in the fields; simulate() is what computes it anew.
void SyncScheduleStep::rebuild()
{
    QVBoxLayout *column = freshColumn();
    const AppLocalizations &l = l10n();
    m_enable = new QCheckBox(l.schedulingToggleText());
    m_enable->setObjectName(QStringLiteral("enableScheduling"));
    m_enable->setChecked(m_state.enableScheduling);
    connect(m_enable, &QCheckBox::toggled, this, [this](bool on) {
        m_state.enableScheduling = on;
        // The button is switched in place instead of through a rebuild, which would send the page
        // back to its top. Its enabled state and its action change together, matching how the
        // button is created further down.
        if (m_simulate) {
            m_simulate->setEnabled(on);
            m_simulate->setOnPressed(on ? std::function<void()>([this] { simulate(); }) : std::function<void()>());
        }
    });
    column->addWidget(m_enable);

    auto *fields = new QWidget;
    auto *fl = new QVBoxLayout(fields);
    fl->setContentsMargins(0, 0, 0, 0);
    const QString labels[5] = {l.schedulingMinute(), l.schedulingHour(), l.schedulingDayOfWeek(),
                               l.schedulingDayOfMonth(), l.schedulingMonth()};
    QList<QLabel *> captions;
    // One index serves the captions, m_state.schedule, m_fields and ScheduleField5. The order of
    // the captions must therefore follow the enum, or a field would be checked against the bounds
    // of another.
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
        m_fields[i] = field;
        // The typing filter: an edit the field's form does not allow is taken back.
        connect(field, &QLineEdit::textEdited, this, [this, i, b, field](const QString &t) {
            if (SyncJobState::acceptScheduleEdit(t, b)) {
                m_state.schedule[size_t(i)] = t;
                return;
            }
            // The state still holds the last accepted text, which is put back. Stepping the cursor
            // back by one undoes a single typed character: if "5" becomes "5x" and that is
            // refused, the cursor goes from 2 to 1.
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
    column->addWidget(row({fields, legend}, 10));

    m_simulate = new CustomFilledButton(
        m_state.enableScheduling ? std::function<void()>([this] { simulate(); }) : std::function<void()>(),
        l.schedulingSimulate());
    m_simulate->setObjectName(QStringLiteral("simulate"));
    m_simulate->setEnabled(m_state.enableScheduling);
    column->addWidget(m_simulate, 0, Qt::AlignHCenter);

    // The preview: month tabs over the calendar, and the first ten runs.
    auto *left = new QWidget;
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(label(l.schedulingTimeTable(), 13, true));
    auto *tabs = new QWidget;
    tabs->setFixedHeight(24);
    auto *tl = new QHBoxLayout(tabs);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    m_tabs.clear();
    const qreal tabWidth = m_state.runYears >= 2 ? 80 : 40;
    // There are three tabs even when the preview has fewer months. The check in the click handler
    // leaves a tab without a month inert, so selectMonth() is never given an index beyond the
    // list.
    for (int i = 0; i < 3; ++i) {
        auto *tab = new CustomTabItem(
            m_state.monthLabel(i), i, m_state.selectedMonth, i == m_state.selectedMonth, false,
            [this, i] {
                if (i >= m_state.previewMonths.size())
                    return;
                m_state.selectMonth(i);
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
    // The day names follow the language of the application, not the locale of the system.
    m_calendar->setLocale(l10n().localeName() == QLatin1String("en") ? QLocale(QLocale::English)
                                                                     : QLocale(l10n().localeName()));
    // A month page has six week rows, so 16 pixels for the day names and 30 for each week make
    // 196.
    m_calendar->setFixedHeight(16 + 6 * 30);
    m_calendar->setCurrentPage(m_state.focusedDay.year(), m_state.focusedDay.month());
    m_calendar->setRuns(m_state.runs);
    ll->addWidget(new BorderFrame(m_calendar));

    auto *right = new QWidget;
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(label(l.schedulingList(), 13, true));
    // The table always has ten rows. With fewer runs the rest keep their number and an empty time;
    // runs after the tenth are not listed, though the calendar still marks their days.
    m_list = new QTableWidget(10, 2);
    m_list->setObjectName(QStringLiteral("runList"));
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->hide();
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 50);
    // Has to come after the call that stretches all the columns, which would undo it. The number
    // column then keeps its 50 pixels and the time column takes the rest.
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->verticalHeader()->setMinimumSectionSize(18);
    m_list->verticalHeader()->setDefaultSectionSize(20);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Ten rows of 20 pixels plus the frame on both sides and 2 spare: with a frame of 1 that is
    // 204. The vertical scroll bar is off, so a change to the row height or count must be made
    // here too.
    m_list->setFixedHeight(10 * 20 + 2 * m_list->frameWidth() + 2);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

    auto *preview = new QWidget;
    auto *pl = new QHBoxLayout(preview);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(20);
    pl->addWidget(left, 1);
    pl->addWidget(right, 1);
    column->addWidget(preview);
    column->addStretch(1);
}

} // namespace vantrel
