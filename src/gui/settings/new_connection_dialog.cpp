/*
 * Edits a new or existing connection in a form and lets it be saved only after a successful test.
 * Typing goes straight into the working copy m_connection, clears m_tested and raises m_edits;
 * testConnection() probes a snapshot and sets m_tested if nothing was typed meanwhile. save() then
 * checks the name and hands the copy to the controller or to the add operation, and finish()
 * reports the outcome and closes the surrounding overlay. Both coroutines share m_busy, so a test
 * and a save never overlap, and they check that the widget still exists after waiting.
 */
#include "gui/settings/new_connection_dialog.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/jobs/job_state_log.h"
#include "gui/settings/connection_notice.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/tinted_icon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The index has one meaning throughout the dialog: 0 display name, 1 remote address, 2 user name,
// 3 password. fieldLabel(), typedText(), the object names and the arrays m_fields, m_errors and
// m_rows must keep the same order.
QString fieldLabel(int index)
{
    const AppLocalizations &t = l10n();
    switch (index) {
    case 0: return t.displayName();
    case 1: return t.remoteAddress();
    case 2: return t.userName();
    default: return t.password();
    }
}

// Returns a reference into the connection's own texts, so the caller can both read the starting
// value and write what is typed.
QString &typedText(ConnectionInfo &c, int index)
{
    auto &texts = c.texts();
    switch (index) {
    case 0: return texts.displayName;
    case 1: return texts.remoteAddress;
    case 2: return texts.userName;
    default: return texts.password;
    }
}

QString fieldStyle()
{
    // Focus widens the border from 1 to 2 pixels and takes 1 off the padding, so both states add
    // up to 9 pixels vertically and 11 horizontally and the text does not shift. The border needs
    // HexArgb because the plain name() would drop its alpha of 0.6.
    const AppTheme &t = currentTheme();
    QColor border = t.onSurface;
    border.setAlphaF(0.6);
    return QStringLiteral("QLineEdit{border:1px solid %1;border-radius:4px;padding:8px 10px;background:%2;color:%3;"
                          "selection-background-color:%4;}"
                          "QLineEdit:focus{border:2px solid %4;padding:7px 9px;}")
        .arg(border.name(QColor::HexArgb), t.onPrimary.name(), t.onSurface.name(), t.primary.name());
}

} // namespace

NewConnectionDialog::NewConnectionDialog(AddOperation add, std::optional<ConnectionInfo> connection, QWidget *parent)
    : QWidget(parent), m_add(std::move(add)), m_original(std::move(connection)), m_editing(m_original.has_value())
{
    setObjectName(QStringLiteral("NewConnectionDialog"));
    // A copy of the fields with fresh texts: the registry sees nothing before Save.
    if (m_original)
        m_connection.copy(*m_original);

    auto *title = new QWidget;
    auto *tr = new QHBoxLayout(title);
    tr->setContentsMargins(0, 0, 0, 0);
    auto *titleText = new QLabel;
    titleText->setObjectName(QStringLiteral("editorTitle"));
    tr->addWidget(titleText, 1);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("editorClose"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIconSize(QSize(24, 24));
    connect(m_close, &QToolButton::clicked, this, [this] { finish(false); });
    tr->addWidget(m_close, 0, Qt::AlignTop);

    // Must run before the theme and text callbacks below, which use m_form, m_account, m_fields
    // and m_errors without checking them.
    buildForm();

    m_scroll = new QScrollArea;
    m_scroll->setWidget(m_form);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_form->setAutoFillBackground(false);

    auto *container = new CustomContainerInDlg(m_scroll, 400);
    auto *frame = new CustomDialog(title, container);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // Runs once now and again on a theme change. The field style sheets and the close icon have
    // their colours baked in, so they are rebuilt rather than updated through a palette.
    auto applyTheme = [this, titleText] {
        const AppTheme &t = currentTheme();
        QFont f = t.font();
        f.setPixelSize(25);
        titleText->setFont(f);
        QPalette tp = titleText->palette();
        tp.setColor(QPalette::WindowText, t.onSecondary);
        titleText->setPalette(tp);
        m_close->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), 24, t.onSecondary,
                                            devicePixelRatioF())));
        QPalette p = m_form->palette();
        p.setColor(QPalette::WindowText, t.onDialogBox); // on the dialog box, in either theme
        p.setColor(QPalette::Text, t.onDialogBox);
        p.setColor(QPalette::Base, t.dialogBox);
        p.setColor(QPalette::Window, t.dialogBox);
        m_form->setPalette(p);
        for (int i = 0; i < 4; ++i) {
            m_fields[i]->setStyleSheet(fieldStyle());
            QPalette ep = m_errors[i]->palette();
            ep.setColor(QPalette::WindowText, t.error);
            m_errors[i]->setPalette(ep);
        }
    };
    applyTheme();
    connect(&ThemeController::instance(), &ThemeController::changed, this, applyTheme);
    // redraw() belongs with the texts because it sets the localized "required" messages under the
    // fields.
    applyTexts(this, [this, titleText] {
        titleText->setText(m_editing ? l10n().editConnection() : l10n().newConnection());
        m_account->setText(l10n().thisConnectionUsesAnAccount());
        redraw();
    });
}

// The fields, the account box and the Test and Save buttons.
void NewConnectionDialog::buildForm()
{
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("editorForm"));
    auto *v = new QVBoxLayout(m_form);
    v->setContentsMargins(20, 20, 20, 10);
    v->setSpacing(20);
    v->addWidget(buildField(0));
    v->addWidget(buildField(1));
    // The box is checked before its signal is connected, so the starting value does not run the
    // handler while the user name and password rows are still missing.
    m_account = new QCheckBox;
    m_account->setObjectName(QStringLiteral("useAccount"));
    m_account->setChecked(m_connection.useAccount());
    connect(m_account, &QCheckBox::toggled, this, [this](bool on) {
        // The account box leaves the tested mark as it is.
        m_connection.setUseAccount(on);
        redraw();
    });
    v->addWidget(m_account);
    v->addWidget(buildField(2));
    v->addWidget(buildField(3));
    m_fields[3]->setEchoMode(QLineEdit::Password);
    m_fields[3]->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_test = makeTextButton([] { return l10n().testConnection(); });
    m_test->setObjectName(QStringLiteral("testConnection"));
    connect(m_test, &QPushButton::clicked, this, [this] { testConnection(); });
    m_save = makeTextButton([] { return l10n().save(); });
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_test);
    buttons->addWidget(m_save);
    buttons->addStretch();
    v->addLayout(buttons);
    v->addStretch();
}

QWidget *NewConnectionDialog::buildField(int index)
{
    auto *row = new QWidget;
    auto *v = new QVBoxLayout(row);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto *label = new QLabel;
    applyTexts(label, [label, index] { label->setText(fieldLabel(index)); });
    // The starting text is passed in before textChanged is connected, so filling the form does not
    // count as an edit.
    auto *field = new QLineEdit(typedText(m_connection, index));
    static const char *const names[] = {"displayName", "remoteAddress", "userName", "password"};
    field->setObjectName(QLatin1String(names[index]));
    label->setBuddy(field);
    auto *error = new QLabel;
    error->setObjectName(QLatin1String(names[index]) + QStringLiteral("Error"));
    QFont ef = error->font();
    ef.setPointSizeF(ef.pointSizeF() * 0.9);
    error->setFont(ef);
    // A change to any of the four texts makes an earlier test worthless. m_edits also counts
    // changes that are undone: typing a letter and deleting it adds 2, which a running test can
    // notice although the text is the same again.
    connect(field, &QLineEdit::textChanged, this, [this, index](const QString &text) {
        typedText(m_connection, index) = text;
        m_tested = false;
        ++m_edits;
        redraw();
    });
    v->addWidget(label);
    v->addWidget(field);
    v->addWidget(error);
    m_fields[index] = field;
    m_errors[index] = error;
    m_rows[index] = row;
    return row;
}

// Brings the error labels, the account rows and the height in line with the current input. It does
// nothing until the account box and all four fields exist.
void NewConnectionDialog::redraw()
{
    if (!m_account)
        return;
    for (int i = 0; i < 4; ++i) {
        if (!m_fields[i])
            return;
        m_errors[i]->setText(m_fields[i]->text().isEmpty() ? l10n().thisFieldIsRequired() : QString());
        m_errors[i]->setVisible(m_fields[i]->text().isEmpty());
    }
    // Hiding keeps the texts, so ticking the box again brings them back. The error labels sit
    // inside these rows and disappear with them.
    m_rows[2]->setVisible(m_connection.useAccount());
    m_rows[3]->setVisible(m_connection.useAccount());
    // As high as the form needs, up to what fits in the window.
    m_form->adjustSize();
    // Measured after the rows are switched, since hidden rows take no space in the layout. A form
    // 300 high gets exactly 300; one 700 high may shrink to 560, and the scroll area then scrolls
    // the rest.
    const int wanted = m_form->sizeHint().height();
    m_scroll->setMinimumHeight(std::min(wanted, 560));
    m_scroll->setMaximumHeight(wanted);
    updateGeometry();
}

// The comparison is exact and case-sensitive, so "NAS" and "nas" count as different names. It does
// not leave out the connection being edited; save() calls it only for a new or changed name.
bool NewConnectionDialog::isDuplicateDisplayName(const QString &displayName) const
{
    for (const ConnectionInfo &c : ConnectionController::instance().connections()) {
        appLogDebug(QStringLiteral("isDuplicateDisplayName displayName = ") + displayName);
        appLogDebug(QStringLiteral("isDuplicateDisplayName connectionInfo.displayName = ") + c.displayName());
        if (c.displayName() == displayName)
            return true;
    }
    return false;
}

// Opens the alert and returns without waiting for OK. The message may be an error string from a
// failed save, so it is shown as plain text.
void NewConnectionDialog::showMessageDialog(const QString &title, const QString &message)
{
    auto *titleLabel = new QLabel(title);
    auto *text = new QLabel(message);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setMinimumWidth(300);
    text->setMaximumWidth(480);
    auto *ok = new CustomFilledButton(nullptr, l10n().ok());
    ok->setObjectName(QStringLiteral("messageOk"));
    auto *dialog = new CustomDialog(titleLabel, text, {ok});
    dialog->setObjectName(QStringLiteral("connectionMessageDialog"));
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, currentTheme().onSecondary);
    text->setPalette(p);
    DialogOverlay *overlay = openDialog(this, dialog);
    ok->setOnPressed([overlay] { overlay->close(); });
}

QCoro::Task<> NewConnectionDialog::testConnection()
{
    if (m_busy)
        co_return;
    // The editor can be destroyed while the coroutine is suspended, so members may be used after
    // the wait only once self has been checked.
    QPointer<NewConnectionDialog> self(this);
    m_busy = true;
    QPointer<DialogOverlay> loading = showLoadingDialog(this);
    // Remembered to detect typing during the test: if m_edits goes from 5 to 7 before the answer
    // arrives, the answer belongs to older texts and does not mark the connection as tested.
    const quint64 edits = m_edits;
    ConnectionInfo probe = m_connection; // the texts as they stand in the fields
    auto testing = API::getVersion(probe, ServiceSlot<JobStateLogNotifier>::tryGet());
    const bool ok = co_await testing;
    // Done before the check of self, so the loading dialog does not stay open when the editor is
    // gone.
    if (loading)
        loading->close();
    if (!self)
        co_return;
    m_busy = false;
    if (ok && edits == m_edits) {
        // Only what the test found out is taken from the probe; the texts in m_connection stay as
        // typed.
        m_connection.setOs(probe.os());
        m_connection.setRcloneVersion(probe.rcloneVersion());
        m_tested = true;
        showConnectionNotice(this, l10n().connectionTest(), l10n().successfullyConnected());
    } else {
        // A failed test also takes away the mark of an earlier successful one, so Save is refused
        // until a test succeeds again.
        m_tested = false;
        showMessageDialog(l10n().connectionTest(), l10n().failedToConnect());
    }
}

// Checks first and writes last: until the name has passed, nothing reaches the controller or the
// add operation. m_finished stops a late click on Save after the editor has already reported its
// result.
QCoro::Task<> NewConnectionDialog::save()
{
    if (m_busy || m_finished)
        co_return;
    if (!m_tested) {
        showMessageDialog(l10n().saveError(), l10n().testConnectionMustBeSuccessful());
        co_return;
    }
    const QString name = m_fields[0]->text();
    if (name.isEmpty()) {
        showMessageDialog(l10n().saveError(), l10n().displayNameRequired());
        co_return;
    }
    // An edited connection that keeps its name would find itself in the list, so the duplicate
    // check is skipped for it: "NAS" may be saved again as "NAS", but not renamed to the name of
    // another connection.
    const bool renamed = !m_editing || name != m_original->displayName();
    // Jobs belong to their connection by its name: a saved connection that took the
    // embedded rclone's name would share (and on deletion take) the embedded one's jobs.
    if (renamed && (isDuplicateDisplayName(name) || name == ConnectionInfo::kEmbeddedName)) {
        showMessageDialog(l10n().saveError(), l10n().displayNameExists());
        co_return;
    }
    m_connection.setDisplayName(name);
    m_connection.setRemoteAddress(m_fields[1]->text());
    m_connection.setUserName(m_fields[2]->text());
    m_connection.setPassword(m_fields[3]->text());

    QPointer<NewConnectionDialog> self(this);
    m_busy = true;
    QString error;
    if (m_editing) {
        // The controller gets both the connection as it was and the edited copy. As with the add
        // operation, an empty string means success and any other text is shown as the error.
        auto editing = ConnectionController::instance().editConnection(*m_original, m_connection);
        error = co_await editing;
    } else if (m_add) {
        auto adding = m_add(m_connection);
        error = co_await adding;
    }
    if (!self)
        co_return;
    // Cleared on failure too, or the open editor would refuse further tests and saves. m_tested is
    // left as it is, so after a failed save the user can press Save again without a new test
    // unless a field has changed.
    m_busy = false;
    if (!error.isEmpty()) {
        // Nothing was saved: the editor stays open with what was typed.
        showMessageDialog(l10n().saveError(), error);
        co_return;
    }
    finish(true);
}

void NewConnectionDialog::finish(bool saved)
{
    // The flag is set before the signal goes out, so a slot that leads back here does nothing and
    // finished is emitted once.
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(saved);
    // The editor does not know its overlay, so it walks up the parents and closes the nearest one.
    // Without an overlay above it, only the signal is sent.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *o = qobject_cast<DialogOverlay *>(w)) {
            o->close();
            return;
        }
}

} // namespace vantrel
