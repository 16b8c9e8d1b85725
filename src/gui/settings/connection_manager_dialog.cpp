/*
 * Lists the rclone connections and lets the user test and select, add, edit or delete them, and
 * update the embedded rclone. The dialog holds no list of its own: redraw() discards the body and
 * builds it again from the ConnectionController, after its change signal, a theme change or a
 * finished action. Long work runs in coroutines started by the constructor or a button. The dialog
 * can be closed during a wait, so they hold a guarded pointer and check it before touching members
 * again. A self-update runs on after the dialog is gone, and its result appears on the main page.
 */
#include "gui/settings/connection_manager_dialog.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/jobs/job_state_log.h"
#include "gui/settings/connection_notice.h"
#include "gui/settings/new_connection_dialog.h"
#include "core/settings/preference_store.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/style/theme.h"
#include "core/usage/usage_data_collector.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/tinted_icon.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// One connection's card: a veil over the dialog's box, fainter for the current one.
class ConnectionCard : public QFrame {
public:
    ConnectionCard(const QString &displayName, bool current)
        : m_current(current)
    {
        // Kept as dynamic properties so that they can be read through a plain QWidget pointer;
        // card() finds a card by its "displayName".
        setProperty("displayName", displayName);
        setProperty("current", current);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts a 1 pixel outline on pixel centres and keeps it from being cut
        // off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        // White in the light theme; black in the dark one, whose box is a dark grey: white
        // there would turn the card a middle grey on which neither the light text nor the
        // links could be read.
        const int veil = currentTheme().isDark() ? 0 : 255;
        p.fillPath(path, QColor(veil, veil, veil, m_current ? 97 : 179)); // 38% and 70%
        // In the light theme the box behind is white as well: an outline keeps the card
        // visible, in the primary colour for the current connection.
        QColor outline = m_current ? currentTheme().primary : currentTheme().divider;
        p.setPen(QPen(outline, m_current ? 1.5 : 1));
        p.drawPath(path);
    }

private:
    bool m_current;
};

// Holds the replaceable update function, empty at first. The reference lets setSelfUpdate() write
// the same object that runSelfUpdate() reads, and the local static is made on first use, whatever
// the start-up order.
ConnectionManagerDialog::SelfUpdate &selfUpdateRunner()
{
    static ConnectionManagerDialog::SelfUpdate run;
    return run;
}

QLabel *line(const QString &text, bool bold = false)
{
    auto *l = new QLabel(text);
    // Labels guess the format by default, and a connection name containing tags would then be
    // shown as rich text instead of as typed.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

QFrame *divider()
{
    auto *d = new QFrame;
    d->setObjectName(QStringLiteral("divider"));
    d->setFixedHeight(1);
    // The colour is fixed in the style sheet when the line is made; after a theme change redraw()
    // makes new lines.
    d->setStyleSheet(QStringLiteral("QFrame{background:%1;border:none;}").arg(currentTheme().divider.name()));
    return d;
}

QToolButton *closeIcon(const QString &objectName)
{
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(24, 24));
    // Renders the icon in the theme's colour at the screen's pixel ratio. It runs once now and
    // again on each theme change, because a finished pixmap cannot change its colour.
    auto tint = [b] {
        b->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), 24, currentTheme().onSecondary,
                                      b->devicePixelRatioF())));
    };
    tint();
    // The button is the receiver, so the connection ends with it and `tint` is not run on a
    // deleted button.
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, b, tint);
    return b;
}

QLabel *dialogTitle(const LocalizedText &text)
{
    auto *l = new QLabel;
    // Font and colour follow the theme through this function, while the wording goes through
    // applyTexts() below, which is why the title arrives as a function and not as a string.
    auto apply = [l] {
        QFont f = currentTheme().font();
        f.setPixelSize(25);
        l->setFont(f);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, currentTheme().onSecondary);
        l->setPalette(p);
    };
    apply();
    QObject::connect(&ThemeController::instance(), &ThemeController::changed, l, apply);
    applyTexts(l, [l, text] { l->setText(text()); });
    return l;
}

// Closes the nearest overlay above `w` and stops there, so an overlay further out stays open; with
// none above, nothing happens. The buttons search at the click because show() places the dialog in
// its overlay after the constructor has run.
void closeOverlayOf(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *o = qobject_cast<DialogOverlay *>(p)) {
            o->close();
            return;
        }
}

// The result of a self-update, on the main page: it shows also when the manager that
// started it was closed in the meantime.
void showSelfUpdateResult(int code)
{
    // The result is then logged instead of shown, as there is no widget to open the dialog over.
    QWidget *context = ScaffoldKey::currentContext();
    if (!context) {
        appLogError(QStringLiteral("No main page to show the self-update result on, code %1").arg(code));
        return;
    }
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(20);
    // Zero is success; another code goes into the failure text, including the -1 that
    // runSelfUpdate() returns when there is no embedded rclone.
    auto *text = new QLabel(code == 0 ? l10n().rcloneSelfUpdateSucceeded() : l10n().rcloneSelfUpdateFailed(code));
    text->setObjectName(QStringLiteral("selfUpdateResult"));
    text->setWordWrap(true);
    followOnSecondaryText(text);
    v->addWidget(text);
    auto *ok = makeTextButton([] { return l10n().ok(); });
    ok->setObjectName(QStringLiteral("selfUpdateResultOk"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    v->addLayout(row);
    auto *dialog = new CustomDialog(nullptr, content);
    dialog->setObjectName(QStringLiteral("selfUpdateResultDialog"));
    dialog->setMaximumWidth(400);
    DialogOverlay *overlay = openDialog(context, dialog);
    QObject::connect(ok, &QPushButton::clicked, overlay, &DialogOverlay::close);
}

QCoro::Task<int> runSelfUpdate()
{
    // A copy, kept in this coroutine until the update ends: the static may be replaced during the
    // wait, and a lambda that is itself a coroutine needs its captures alive until it finishes.
    const ConnectionManagerDialog::SelfUpdate run = selfUpdateRunner();
    if (run) {
        auto updating = run();
        co_return co_await updating;
    }
    // Reached when no replacement was set. Without a manager nothing is started, and -1 takes the
    // caller down the failure path.
    auto *manager = EmbeddedRcloneManager::tryInstance();
    if (!manager) {
        appLogError(QStringLiteral("Rclone executable path is empty"));
        co_return -1;
    }
    auto updating = manager->selfUpdate();
    co_return co_await updating;
}

} // namespace

// Affects updates started from now on; one already running keeps its copy. An empty function
// brings back the embedded manager's own update.
void ConnectionManagerDialog::setSelfUpdate(SelfUpdate run) { selfUpdateRunner() = std::move(run); }

DialogOverlay *ConnectionManagerDialog::show(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_connection_manager"));
    auto *dialog = new ConnectionManagerDialog;
    return openDialog(context, dialog, true);
}

ConnectionManagerDialog::ConnectionManagerDialog(QWidget *parent)
    : QWidget(parent), m_controller(&ConnectionController::instance())
{
    setObjectName(QStringLiteral("ConnectionManagerDialog"));

    auto *title = new QWidget;
    auto *tr = new QHBoxLayout(title);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->addWidget(dialogTitle([] { return l10n().connectionManager(); }), 1);
    QToolButton *close = closeIcon(QStringLiteral("managerClose"));
    connect(close, &QToolButton::clicked, this, [this] { closeOverlayOf(this); });
    tr->addWidget(close, 0, Qt::AlignTop);

    auto *holder = new QWidget;
    m_bodyLayout = new QVBoxLayout(holder);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto *container = new CustomContainerInDlg(holder, 500, 650, QMargins(8, 8, 8, 8));
    // 650 high where the window has room; in a lower window the external list scrolls
    // instead of the box running into the buttons below it.
    container->setMinimumHeight(320);
    // Kept for sizeHint(), which needs the container's height limits.
    m_container = container;

    auto *closeButton = new CustomFilledButton([this] { closeOverlayOf(this); }, l10n().close());
    closeButton->setObjectName(QStringLiteral("managerCloseButton"));
    applyTexts(closeButton, [closeButton] { closeButton->setText(l10n().close()); });

    auto *frame = new CustomDialog(title, container, {closeButton});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // The controller's signal and the theme's both end in redraw(), which uses the body layout, so
    // they are connected after it exists.
    connect(m_controller, &Notifier::changed, this, &ConnectionManagerDialog::redraw);
    connect(&ThemeController::instance(), &ThemeController::changed, this, &ConnectionManagerDialog::redraw);
    applyTexts(this, [this] { redraw(); });
    // Not awaited: the coroutine runs to its first wait, the constructor returns, and the rest
    // follows from the event loop. It comes last so that the signals are already connected when
    // the load reports changes.
    initialize();
}

QCoro::Task<> ConnectionManagerDialog::initialize()
{
    // The saved, embedded and current connections as the preference store holds them,
    // the latter two tested; until then the registry shows as it was.
    QPointer<ConnectionManagerDialog> self(this);
    QPointer<ConnectionController> controller(m_controller);
    // The controller's own store comes first, the registered one is the fallback; if neither
    // exists, init() receives null.
    PreferenceStore *prefs = m_controller->preferences();
    if (!prefs)
        prefs = ServiceSlot<PreferenceStore>::tryGet();
    m_reloading = true;
    co_await controller->init(prefs);
    // The dialog may have been closed during the load, and the members below would be gone with
    // it.
    if (!self)
        co_return;
    m_reloading = false;
    // Drawn before the signal, so that whoever waits for `reloaded` finds the new cards in place.
    redraw();
    Q_EMIT reloaded();
}

QSize ConnectionManagerDialog::sizeHint() const
{
    // Replaces the container's preferred height in the hint with its maximum. If it prefers 400
    // and may grow to 650, the dialog asks for 250 more; in a low window it can still shrink to
    // the container's minimum.
    QSize s = QWidget::sizeHint();
    s.rheight() += m_container->maximumHeight() - m_container->sizeHint().height();
    return s;
}

bool ConnectionManagerDialog::isCurrent(const ConnectionInfo &connection) const
{
    // Connections are told apart by display name alone, not by address or user. With nothing
    // selected, no card counts as current.
    const auto &selected = m_controller->selectedConnection();
    return selected && selected->displayName() == connection.displayName();
}

QWidget *ConnectionManagerDialog::card(const QString &displayName) const
{
    if (!m_body)
        return nullptr;
    // Searches the external cards; the embedded card has another object name and is not found
    // here. The result is null for an unknown name and is replaced at the next redraw().
    for (QWidget *w : m_body->findChildren<QWidget *>(QStringLiteral("connectionCard")))
        if (w->property("displayName").toString() == displayName)
            return w;
    return nullptr;
}

QWidget *ConnectionManagerDialog::embeddedCard() const
{
    return m_body ? m_body->findChild<QWidget *>(QStringLiteral("embeddedCard")) : nullptr;
}

QList<QWidget *> ConnectionManagerDialog::externalCards() const
{
    return m_body ? m_body->findChildren<QWidget *>(QStringLiteral("connectionCard")) : QList<QWidget *>{};
}

void ConnectionManagerDialog::redraw()
{
    // Read before the old list goes, so that the new one can be put back to the same place at the
    // end.
    if (m_list)
        m_listScroll = m_list->verticalScrollBar()->value();
    if (m_body) {
        // The old body may hold the button whose click got us here.
        m_body->hide();
        // Deletion waits for the event loop, so the old body leaves the layout now; otherwise both
        // bodies would share the space until then.
        m_bodyLayout->removeWidget(m_body);
        m_body->deleteLater();
    }
    // The old header belongs to the old body. It stays null when no connection is selected, since
    // the block below is then skipped.
    m_header = nullptr;
    m_body = new QWidget;
    QPalette p = m_body->palette();
    p.setColor(QPalette::WindowText, currentTheme().onDialogBox); // the text colour of the dialog box
    m_body->setPalette(p);
    auto *v = new QVBoxLayout(m_body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    const AppLocalizations &t = l10n();

    if (const auto &selected = m_controller->selectedConnection()) {
        m_header = line(t.connectedTo() + QStringLiteral(": ") + selected->displayName(), true);
        m_header->setObjectName(QStringLiteral("connectedTo"));
        m_header->setAlignment(Qt::AlignLeft);
        v->addWidget(m_header);
        v->addWidget(divider());
    }
    if (const auto &embedded = m_controller->internalConnection())
        v->addWidget(buildEmbeddedCard(*embedded));
    v->addWidget(divider());
    auto *heading = line(t.externalRcloneList(), true);
    heading->setAlignment(Qt::AlignLeft);
    v->addWidget(heading);

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("externalRcloneList"));
    auto *lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 4, 0);
    lv->setSpacing(8);
    for (const ConnectionInfo &c : m_controller->connections())
        lv->addWidget(buildExternalCard(c));
    // Takes up the spare height, so that a few cards stay at the top instead of being pulled
    // apart.
    lv->addStretch();
    m_list = new QScrollArea;
    m_list->setWidget(list);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which switches the background filling on; without this the list
    // would hide the dialog box behind it.
    list->setAutoFillBackground(false);
    v->addWidget(m_list, 1);
    v->addSpacing(2); // 10 with the layout's spacing
    // No connection means a new one; the edit button of a card passes its own.
    auto *add = new CustomFilledButton([this] { openEditor(std::nullopt); }, t.newConnection());
    add->setObjectName(QStringLiteral("newConnection"));
    v->addWidget(add);

    m_bodyLayout->addWidget(m_body);
    m_list->verticalScrollBar()->setValue(m_listScroll);
}

QWidget *ConnectionManagerDialog::buildEmbeddedCard(const ConnectionInfo &embedded)
{
    const AppLocalizations &t = l10n();
    auto *card = new ConnectionCard(embedded.displayName(), isCurrent(embedded));
    card->setObjectName(QStringLiteral("embeddedCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 6);
    v->setSpacing(4);
    v->addWidget(line(t.embeddedRclone(), true));
    v->addWidget(line(t.address() + QStringLiteral(": ") + embedded.remoteAddress()));
    // During an update the card ends here, without the version and without the connect and update
    // buttons, so neither action can be started from this card. The flag is read while building,
    // so a change to it needs a redraw() to show.
    if (m_selfUpdating) {
        auto *busy = new BusyIndicator;
        v->addWidget(busy, 0, Qt::AlignHCenter);
        // An elevation prompt left open would hold the update: it can be ended here.
        auto *cancel = makeTextButton(t.cancel());
        cancel->setObjectName(QStringLiteral("cancelRunningSelfUpdate"));
        connect(cancel, &QPushButton::clicked, this, [] {
            if (auto *manager = EmbeddedRcloneManager::tryInstance())
                manager->cancelSelfUpdate();
        });
        v->addWidget(cancel, 0, Qt::AlignHCenter);
        return card;
    }
    auto *version = line(QStringLiteral("Rclone ") + t.version() + QStringLiteral(": ") + embedded.rcloneVersion());
    version->setObjectName(QStringLiteral("rcloneVersion"));
    v->addWidget(version);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *connectButton = makeTextButton(isCurrent(embedded) ? t.connected() : t.connect());
    connectButton->setObjectName(QStringLiteral("connect"));
    // Reads the embedded connection at the click instead of keeping the one drawn; if there is
    // none by then, the click does nothing.
    connect(connectButton, &QPushButton::clicked, this, [this] {
        if (const auto &e = m_controller->internalConnection())
            connectTo(*e, true);
    });
    auto *update = makeTextButton(t.selfUpdate());
    update->setObjectName(QStringLiteral("selfUpdate"));
    connect(update, &QPushButton::clicked, this, [this] { confirmSelfUpdateDialog(); });
    row->addWidget(connectButton);
    row->addWidget(update);
    row->addStretch();
    v->addLayout(row);
    return card;
}

QWidget *ConnectionManagerDialog::buildExternalCard(const ConnectionInfo &connection)
{
    const AppLocalizations &t = l10n();
    auto *card = new ConnectionCard(connection.displayName(), isCurrent(connection));
    card->setObjectName(QStringLiteral("connectionCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 6);
    v->setSpacing(4);
    v->addWidget(line(connection.displayName(), true));
    v->addWidget(line(t.addressLabel() + QStringLiteral(" : ") + connection.remoteAddress()));
    v->addWidget(line(t.userNameLabel() + QStringLiteral(": ") + connection.userName()));
    v->addWidget(line(QStringLiteral("Rclone ") + t.version() + QStringLiteral(": ") + connection.rcloneVersion()));
    auto *row = new QHBoxLayout;
    row->addStretch();
    // The current connection's button changes its label but still works: a click tests and selects
    // it again.
    auto *connectButton = makeTextButton(isCurrent(connection) ? t.connected() : t.connect());
    connectButton->setObjectName(QStringLiteral("connect"));
    // The lambdas keep their own copies, because `connection` refers to an entry of the
    // controller's list, which can change before the click.
    connect(connectButton, &QPushButton::clicked, this, [this, connection] { connectTo(connection, false); });
    auto *edit = makeTextButton(t.edit());
    edit->setObjectName(QStringLiteral("edit"));
    connect(edit, &QPushButton::clicked, this, [this, connection] { openEditor(connection); });
    auto *remove = makeTextButton(t.delete_());
    remove->setObjectName(QStringLiteral("delete"));
    connect(remove, &QPushButton::clicked, this, [this, connection] { removeConnection(connection); });
    row->addWidget(connectButton);
    row->addWidget(edit);
    row->addWidget(remove);
    row->addStretch();
    v->addLayout(row);
    return card;
}

// Tests a connection and makes it the current one if it answers. The parameter is a copy on
// purpose: a redraw during the wait deletes the button whose lambda held the original.
QCoro::Task<> ConnectionManagerDialog::connectTo(ConnectionInfo connection, bool embedded)
{
    QPointer<ConnectionManagerDialog> self(this);
    QPointer<DialogOverlay> loading = showLoadingDialog(this);
    // The embedded rclone's test writes an operation-log entry; an external card's not.
    QPointer<OperationLogSink> sink;
    if (embedded)
        sink = ServiceSlot<JobStateLogNotifier>::tryGet();
    auto testing = API::getVersion(connection, sink);
    const bool ok = co_await testing;
    // Closed before the dialog is checked, so the loading layer goes away even when the manager
    // was closed during the test.
    if (loading)
        loading->close();
    if (!self)
        co_return;
    const AppLocalizations &t = l10n();
    if (!ok) {
        // The current connection stays as it is.
        showConnectionNotice(this, t.connectionTest(), t.failedToConnect());
        showConnectionFailedDialog(this);
        co_return;
    }
    showConnectionNotice(this, t.connectionTest(), t.successfullyConnected());
    // Looked up again after the wait, and left alone if it is gone. The selection follows a passed
    // test, so a failed one leaves the choice untouched.
    if (auto *controller = ConnectionController::tryInstance()) {
        auto selecting = controller->selectConnection(connection);
        co_await selecting;
    }
    // Checked a second time, because the dialog may also have been closed while the selection ran.
    if (self)
        redraw();
}

// Deletes a saved connection after a question. Once confirmed, the removal goes ahead even if the
// manager has been closed; that decides just where an error is shown and whether there is a list
// to redraw.
QCoro::Task<> ConnectionManagerDialog::removeConnection(ConnectionInfo connection)
{
    QPointer<ConnectionManagerDialog> self(this);
    const QString name = connection.displayName();
    // The jobs saved under the connection go with it: ask first.
    // (Arguments built outside the co_await: g++ 12 destroys temporaries there twice.)
    const LocalizedText message([name] { return l10n().confirmDeleteConnection(name); });
    const LocalizedText title([] { return l10n().confirmDelete(); });
    const LocalizedText deleteLabel([] { return l10n().delete_(); });
    auto asking = showConfirmDialog(message, title, deleteLabel);
    const bool proceed = co_await asking;
    if (!proceed)
        co_return;
    auto *controller = ConnectionController::tryInstance();
    if (!controller)
        co_return;
    auto removing = controller->removeConnection(connection);
    const QString error = co_await removing;
    // An empty text means success. An error appears over this dialog or, if it is gone, over the
    // main page.
    if (!error.isEmpty())
        showAlertDialog(self ? static_cast<QWidget *>(self) : ScaffoldKey::currentContext(),
                        [] { return l10n().error(); }, error, [] { return l10n().ok(); });
    if (self)
        redraw();
}

void ConnectionManagerDialog::openEditor(std::optional<ConnectionInfo> connection)
{
    // Adding and editing share this save function; the editor is told them apart by the optional
    // connection alone.
    auto add = [](ConnectionInfo c) { return ConnectionController::instance().addConnection(std::move(c)); };
    auto *editor = new NewConnectionDialog(add, std::move(connection));
    // With the dialog as receiver, an editor that finishes after the manager is gone calls nothing
    // here. A cancelled editor leaves the list as drawn.
    connect(editor, &NewConnectionDialog::finished, this, [this](bool saved) {
        if (saved)
            redraw();
    });
    openDialog(this, editor, false);
    // Comes after openDialog(), when the editor is part of a window that can give it the focus.
    editor->displayNameField()->setFocus();
}

// Runs in three stages: the question, the update with the embedded card shown as busy, and the
// result. Closing the manager during the question ends it there; closing it during the update
// skips just the redraw.
QCoro::Task<> ConnectionManagerDialog::confirmSelfUpdateDialog()
{
    QPointer<ConnectionManagerDialog> self(this);
    UsageDataCollector::instance().logEvent(QStringLiteral("show_confirm_self_update"));
    // The rclone beside the application: the one the self-update replaces.
    const auto *manager = EmbeddedRcloneManager::tryInstance();
    // Empty when there is no embedded manager; the question still opens, with a blank path line.
    const QString path = manager ? manager->getRcloneExecutablePath() : QString();

    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("confirmSelfUpdateText"));
    block->setMinimumHeight(150);
    block->setMaximumSize(600, 250);
    auto *bv = new QVBoxLayout(block);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(0);
    auto *question = new QLabel(l10n().areYouSureYouWantToUpdateRclone());
    auto *pathLabel = new QLabel(path);
    pathLabel->setObjectName(QStringLiteral("selfUpdatePath"));
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *stops = new QLabel(l10n().thisWillStopAllActiveTransfers());
    for (QLabel *l : {question, pathLabel, stops}) {
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        followOnSecondaryText(l);
    }
    bv->addWidget(question);
    bv->addSpacing(20);
    bv->addWidget(pathLabel);
    bv->addSpacing(40);
    bv->addWidget(stops);
    bv->addStretch();

    auto *cancel = makeTextButton([] { return l10n().cancel(); });
    cancel->setObjectName(QStringLiteral("cancelSelfUpdate"));
    auto *proceed = makeTextButton([] { return l10n().proceed(); });
    proceed->setObjectName(QStringLiteral("proceedSelfUpdate"));
    // In red: it stops every transfer.
    auto red = [proceed] {
        // Added to the existing style sheet, so the button keeps its other rules; between equal
        // rules the later one wins, which makes the red hold.
        proceed->setStyleSheet(proceed->styleSheet() + QStringLiteral("QPushButton{color:%1;}").arg(QColor(Qt::red).name()));
    };
    red();
    connect(&ThemeController::instance(), &ThemeController::changed, proceed, red);
    auto *dialog = new CustomDialog(dialogTitle([] { return l10n().confirmSelfUpdate(); }), block, {cancel, proceed});
    dialog->setObjectName(QStringLiteral("confirmSelfUpdateDialog"));
    QPointer<DialogOverlay> overlay = openDialog(this, dialog);
    // Shared between the click handler and this coroutine, which reads it after the overlay has
    // closed. It starts as false, so closing the dialog in another way counts as a no.
    auto accepted = std::make_shared<bool>(false);
    connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::close);
    // The answer is stored before the overlay closes, because closing ends the wait below, where
    // it is read.
    connect(proceed, &QPushButton::clicked, overlay, [overlay, accepted] {
        *accepted = true;
        overlay->close();
    });
    co_await overlay->whenClosed();
    if (!*accepted || !self)
        co_return;

    // Set before redraw(), which reads it to build the busy card, and before the update starts, so
    // the card already shows the wait.
    m_selfUpdating = true;
    redraw();
    const int code = co_await runSelfUpdate();
    if (self) {
        m_selfUpdating = false;
        redraw();
    }
    showSelfUpdateResult(code);
}

} // namespace vantrel
