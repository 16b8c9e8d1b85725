/*
 * Runs a four-page wizard whose widgets mirror one NewRemoteState: signals write into the state,
 * and the rows, buttons and step bar are then refreshed from it. A new backend choice discards the
 * option rows and builds others, while the save page is built afresh whenever its step is entered.
 * Loading a remote for editing and saving are coroutines that hold the dialog through a QPointer,
 * because it can go away while they wait. The constructor has to make the step bar, pages and
 * buttons before its first goToStep(), which uses them all.
 */
#include "gui/remotes/new_remote_dialog.h"

#include "core/common/app_log.h"
#include "core/engine/api.h"
#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/remotes/backend_list_model.h"
#include "core/remotes/new_remote_controller.h"
#include "core/usage/usage_data_collector.h"
#include "gui/remotes/backend_row_delegate.h"
#include "gui/remotes/option_row.h"
#include "gui/remotes/remote_dialog_parts.h"
#include "gui/remotes/wizard_step_bar.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QLabel *boldLabel(const QString &text, int size, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    QFont f = currentTheme().font();
    f.setPixelSize(size);
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Copies of the current connection's catalogue: the wizard's edits stay its own.
QList<ProviderItem> catalogueCopies()
{
    QList<ProviderItem> out;
    // Without a registered controller the list stays empty, and the state starts from an empty
    // catalogue.
    if (auto *controller = ServiceSlot<NewRemoteController>::tryGet())
        for (const ProviderItem &p : controller->providers())
            out << p.copy();
    return out;
}

} // namespace

DialogOverlay *NewRemoteDialog::show(QWidget *context, std::function<void()> onDone, LocalizedText title,
                                     std::optional<QString> editRemoteName)
{
    OrderedJson params;
    params.add(QStringLiteral("is_edit"), editRemoteName.has_value());
    UsageDataCollector::instance().logEvent(QStringLiteral("show_remote_dialog"), params);
    // The wizard is made without a parent and handed to openDialog(); save() later climbs its
    // parents to find the DialogOverlay to close.
    auto *wizard = new NewRemoteDialog(std::move(title), std::move(editRemoteName), std::move(onDone));
    return openDialog(context, wizard, true);
}

NewRemoteDialog::NewRemoteDialog(LocalizedText title, std::optional<QString> editRemoteName,
                                 std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_onDone(std::move(onDone)),
      m_state(catalogueCopies(), std::move(editRemoteName))
{
    setObjectName(QStringLiteral("NewRemoteDialog"));

    auto *content = new QWidget;
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    auto *hint = new QLabel;
    hint->setObjectName(QStringLiteral("changeConfirmedFields"));
    applyTexts(hint, [hint] { hint->setText(QStringLiteral("* ") + l10n().changeConfirmedFields()); });
    colourText(hint, currentTheme().mutedText);
    cl->addWidget(hint);

    auto *inner = new QWidget;
    auto *il = new QVBoxLayout(inner);
    il->setContentsMargins(10, 6, 10, 6);
    // The bar has to exist before the pages: buildNamePage() already calls m_stepBar->update()
    // while it builds. It holds the address of m_state, so a change of state is followed by
    // update() alone, with no values passed.
    m_stepBar = new WizardStepBar(&m_state, [this](int step) { goToStep(step); }, this);
    il->addWidget(m_stepBar);
    m_pages = new QStackedWidget(inner);
    // The order of these four calls is the order of the steps: goToStep() shows page step - 1, so
    // step 2 lands on index 1, the options page.
    m_pages->addWidget(buildProviderPage());
    m_pages->addWidget(buildOptionsPage());
    m_pages->addWidget(buildNamePage());
    m_pages->addWidget(buildSavePage());
    il->addWidget(m_pages, 1);
    cl->addWidget(new CustomContainerInDlg(inner, 620, 574), 1);

    // Both buttons start without text. The block below sets the back label, and updateButtons()
    // sets the other, which depends on the step.
    m_back = new CustomFilledButton([this] { previousPage(); }, QString());
    m_back->setObjectName(QStringLiteral("wizardBack"));
    m_next = new CustomFilledButton([this] { nextPage(); }, QString());
    m_next->setObjectName(QStringLiteral("wizardNext"));
    auto *actions = new QWidget;
    auto *al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->addStretch(1);
    al->addWidget(m_back);
    al->addWidget(m_next);

    QWidget *titleRow = dialogTitleRow(m_title, QStringLiteral("newRemote"), this);
    auto *dialog = new CustomDialog(titleRow, content, {actions});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    // This block touches controls of several pages and both buttons, so it stands after all of
    // them are made.
    applyTexts(this, [this] {
        m_search->setPlaceholderText(l10n().searchByNameOrDescription());
        m_search->setToolTip(l10n().search());
        m_nameLabel->setText(shownAsWritten(isEditing() ? l10n().remoteName() + QStringLiteral("* (") + l10n().readOnly()
                                                              + QStringLiteral(")")
                                                        : l10n().remoteName() + QStringLiteral("*")));
        showNameFault();
        m_advancedToggle->setText(m_state.showAdvanced() ? l10n().hideAdvancedOptions() : l10n().showAdvancedOptions());
        m_back->setText(l10n().back());
        updateButtons();
        validateOptions();
        // The save page writes its texts into labels as it is built, so new texts need a rebuild.
        // On other steps that can wait, since goToStep() rebuilds the page on entry.
        if (step() == saveStep)
            rebuildSavePage();
        m_stepBar->update();
    });
    // A stepChanged sent from here reaches no outside listener, because none can connect before
    // the constructor returns.
    goToStep(providerStep);
}

void NewRemoteDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A widget can be shown more than once, for instance after being hidden; the flag keeps a
    // second show from loading the remote again over the user's edits.
    if (m_started)
        return;
    m_started = true;
    // The load starts from the event loop, once the show event is over. With the dialog as its
    // context, the timer is dropped if the dialog is destroyed first.
    if (isEditing())
        QTimer::singleShot(0, this, [this] { loadForEdit(this, *m_state.editName()); });
}

// --- Provider step

QWidget *NewRemoteDialog::buildProviderPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 8, 0, 0);
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("backendSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(40);
    QFont f = currentTheme().font();
    f.setPixelSize(13);
    m_search->setFont(f);
    m_search->addAction(searchIcon(), QLineEdit::LeadingPosition);
    // textChanged also fires when the text is set from code, so the filter follows the box however
    // it was changed.
    connect(m_search, &QLineEdit::textChanged, this, &NewRemoteDialog::filterSearchResults);
    l->addWidget(m_search);
    m_rowsModel = new BackendListModel(&m_state, this);
    m_shownModel = new BackendSearchModel(m_rowsModel, this);
    m_list = new QListView(page);
    m_list->setObjectName(QStringLiteral("backendList"));
    m_list->setModel(m_shownModel);
    m_list->setItemDelegate(new BackendRowDelegate(m_list));
    // The view keeps no selection of its own: the chosen backend lives in m_state, and
    // backendChanged() tells the model when it moves.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView{border:none;background:transparent;}"));
    m_list->installEventFilter(this);
    const auto choose = [this](const QModelIndex &index) { onSelectedProvider(index.row()); };
    connect(m_list, &QListView::clicked, this, choose);
    connect(m_list, &QListView::activated, this, choose); // Return on the current row
    l->addWidget(m_list, 1);
    return page;
}

// Space on the current row chooses it, as Return does.
bool NewRemoteDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space && m_list->currentIndex().isValid()) {
        // Returning true keeps the key from the list's own handling. Without a valid current row,
        // Space goes on to the list as usual.
        onSelectedProvider(m_list->currentIndex().row());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QStringList NewRemoteDialog::shownBackendNames() const { return m_shownModel->shownNames(); }

// A backend that the search has filtered out gives -1 even though it is in the catalogue;
// selectRow() ignores such a row.
int NewRemoteDialog::rowOf(const QString &backendName) const { return int(shownBackendNames().indexOf(backendName)); }

void NewRemoteDialog::selectRow(int row) { onSelectedProvider(row); }

void NewRemoteDialog::filterSearchResults(const QString &text)
{
    // The state is asked first, so that a refusal leaves the filter and the option rows untouched.
    // When it agrees, the earlier choice is dropped before filtering, so no backend stays chosen
    // while hidden by the search.
    if (!m_state.clearBackend())
        return; // the backend of a remote that exists stays its own
    m_shownModel->setSearch(text);
    backendChanged();
}

void NewRemoteDialog::onSelectedProvider(int row)
{
    if (row < 0 || row >= m_shownModel->rowCount())
        return;
    // Rows on screen count only the filtered entries, while the state wants the position in the
    // full list. If the search leaves entries 4 and 9, a click on row 1 selects 9.
    const int index = m_shownModel->mapToSource(m_shownModel->index(row, 0)).row();
    if (m_state.selectBackend(index))
        backendChanged();
}

void NewRemoteDialog::backendChanged()
{
    // This has to follow each change of the selected backend: m_rows runs parallel to its options,
    // and rows left from another backend would write their text to the wrong option.
    m_rowsModel->choiceChanged();
    rebuildOptionRows();
    m_stepBar->update();
}

// --- Options step

QWidget *NewRemoteDialog::buildOptionsPage()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("optionsPage"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_optionsForm = new QWidget;
    m_optionsForm->setObjectName(QStringLiteral("optionsForm"));
    auto *outer = new QVBoxLayout(m_optionsForm);
    // The rows get a layout of their own, so rebuildOptionRows() can empty it without removing the
    // toggle and the stretch below.
    m_optionsLayout = new QVBoxLayout;
    m_optionsLayout->setSpacing(10);
    outer->addLayout(m_optionsLayout);
    auto *toggle = new QPushButton(m_optionsForm);
    toggle->setObjectName(QStringLiteral("advancedToggle"));
    toggle->setFlat(true);
    toggle->setCursor(Qt::PointingHandCursor);
    colourText(toggle, currentTheme().primary);
    toggle->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;text-align:left;}").arg(currentTheme().primary.name()));
    connect(toggle, &QPushButton::clicked, this, [this] {
        m_state.setShowAdvanced(!m_state.showAdvanced());
        m_advancedToggle->setText(m_state.showAdvanced() ? l10n().hideAdvancedOptions() : l10n().showAdvancedOptions());
        // Only the visibility changes here; the rows are kept, and with them the texts already
        // typed.
        updateOptionVisibility();
    });
    m_advancedToggle = toggle;
    outer->addWidget(toggle, 0, Qt::AlignLeft);
    outer->addStretch(1);
    scroll->setWidget(m_optionsForm);
    return scroll;
}

void NewRemoteDialog::rebuildOptionRows()
{
    // takeAt() hands over the item and leaves its widget alive, so both are deleted here. Deleting
    // a row destroys its field and buttons at once, so this must not be called from a signal of
    // one of them.
    while (QLayoutItem *item = m_optionsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    // Row i stands for option i, hidden rows included. The handlers capture the index rather than
    // the name, because names can repeat, and it stays right until the next rebuild replaces rows
    // and handlers together.
    for (int i = 0; i < m_state.selected().options.size(); ++i) {
        OptionRow r = buildOptionRow(m_state.selected().options[i], m_optionsForm);
        if (r.chooser)
            connect(r.chooser, &QToolButton::clicked, this, [this, i] { openChooser(i); });
        // textEdited fires for the user's typing only, not for setText(), so chooseValue() has to
        // call optionEdited() itself.
        connect(r.field, &QLineEdit::textEdited, this, [this, i](const QString &text) { optionEdited(i, text); });
        m_optionsLayout->addWidget(r.row);
        m_rows << r;
    }
    updateOptionVisibility();
    validateOptions();
}

// A change of the provider choice changes which options apply.
void NewRemoteDialog::optionEdited(int optionIndex, const QString &text)
{
    if (m_state.setOptionText(optionIndex, text))
        updateOptionVisibility();
    // This runs even when no row appeared or vanished, since the edit may have filled or emptied a
    // required field.
    validateOptions();
}

void NewRemoteDialog::updateOptionVisibility()
{
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].row->setVisible(m_state.isOptionShown(i));
    m_stepBar->update();
}

QStringList NewRemoteDialog::shownOptionNames() const
{
    // isHidden() reads the row's own flag. isVisible() would be false for every row while another
    // page of the wizard is on top.
    QStringList out;
    for (const OptionRow &r : m_rows)
        if (!r.row->isHidden())
            out << r.name;
    return out;
}

void NewRemoteDialog::validateOptions()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool missing = m_state.isOptionMissing(i);
        if (missing)
            appLogDebug(m_rows[i].name + QStringLiteral(" required true"));
        // The text is set on every pass rather than when the row is built, so the constructor's
        // applyTexts block can renew it through this method.
        m_rows[i].error->setText(l10n().thisFieldIsRequired());
        m_rows[i].error->setVisible(missing);
    }
    m_stepBar->update();
}

void NewRemoteDialog::openChooser(int optionIndex)
{
    QMenu *menu = optionChooserMenu(m_state.selected().options[optionIndex], this);
    connect(menu, &QMenu::triggered, this, [this, optionIndex](QAction *a) {
        // An action without data, such as a heading, picks nothing. An empty value is still valid
        // data, so choosing it empties the field.
        if (a->data().isValid())
            chooseValue(optionIndex, a->data().toString());
    });
    QToolButton *button = m_rows[optionIndex].chooser;
    // popup() returns at once and the choice arrives later through triggered. The point is the
    // button's lower left corner: for a button 24 pixels high, (0, 24) in its own coordinates.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void NewRemoteDialog::chooseValue(int optionIndex, const QString &value)
{
    // The menu calls back later with the index it was opened for, so the index is checked against
    // the rows there are now.
    if (optionIndex < 0 || optionIndex >= m_rows.size())
        return;
    // setText() sends no textEdited. Without the call after it, the value would show in the field
    // but never reach m_state.
    m_rows[optionIndex].field->setText(value);
    optionEdited(optionIndex, value);
}

// Several options may share a name (one per vendor): the one shown wins.
const OptionRow *NewRemoteDialog::rowNamed(const QString &optionName) const
{
    // A found row gives way only if it is hidden and the later one is not: of three namesakes
    // hidden, shown, shown, the second is returned. With all hidden it is the first. The pointer
    // goes into m_rows and is good only until the next rebuild.
    const OptionRow *found = nullptr;
    for (const OptionRow &r : m_rows)
        if (r.name == optionName && (!found || (found->row->isHidden() && !r.row->isHidden())))
            found = &r;
    return found;
}

QLineEdit *NewRemoteDialog::optionField(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->field : nullptr;
}

// Null means either that no row has this name or that its row has no chooser.
QToolButton *NewRemoteDialog::chooserButton(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->chooser : nullptr;
}

QToolButton *NewRemoteDialog::revealButton(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->reveal : nullptr;
}

QLabel *NewRemoteDialog::optionError(const QString &optionName) const
{
    const OptionRow *r = rowNamed(optionName);
    return r ? r->error : nullptr;
}

// --- Name step

QWidget *NewRemoteDialog::buildNamePage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 20, 0, 0);
    // The label stands above the field, so it stays while the name is typed.
    m_nameLabel = new QLabel(page);
    m_nameLabel->setObjectName(QStringLiteral("remoteNameLabel"));
    m_nameLabel->setFixedWidth(400);
    l->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
    m_nameField = new QLineEdit(m_state.name(), page);
    m_nameField->setObjectName(QStringLiteral("remoteNameField"));
    m_nameField->setFixedWidth(400);
    // When editing, the name tells updateRemote() which remote to change, so it must not be
    // altered here.
    m_nameField->setReadOnly(isEditing());
    m_nameLabel->setBuddy(m_nameField);
    l->addWidget(m_nameField, 0, Qt::AlignHCenter);
    m_nameError = new QLabel(page);
    m_nameError->setObjectName(QStringLiteral("remoteNameError"));
    // showNameFault() measures the wrapped text against this width, so the label needs it before
    // the first message is set.
    m_nameError->setFixedWidth(400);
    m_nameError->setWordWrap(true);
    colourText(m_nameError, currentTheme().error);
    l->addWidget(m_nameError, 0, Qt::AlignHCenter);
    l->addStretch(1);
    const auto update = [this] {
        showNameFault();
        m_stepBar->update();
    };
    // The state takes the name first, because update() reads the fault back from it.
    connect(m_nameField, &QLineEdit::textChanged, this, [this, update](const QString &text) {
        m_state.setName(text);
        update();
    });
    update();
    return page;
}

void NewRemoteDialog::showNameFault()
{
    // No fault gives a minimum height of 0, so the label claims no room; a message that wraps to
    // three lines claims three.
    m_nameError->setText(nameFault());
    // Centred in its row, the label would get one line's height: it takes all its lines.
    m_nameError->setMinimumHeight(m_nameError->text().isEmpty() ? 0 : m_nameError->heightForWidth(m_nameError->width()));
}

// --- Save step

QWidget *NewRemoteDialog::buildSavePage()
{
    m_savePage = new QWidget;
    m_savePage->setObjectName(QStringLiteral("savePage"));
    m_saveLayout = new QVBoxLayout(m_savePage);
    return m_savePage;
}

void NewRemoteDialog::rebuildSavePage()
{
    while (QLayoutItem *item = m_saveLayout->takeAt(0)) {
        // The stretches are items without a widget; deleting the null pointer they return does
        // nothing.
        delete item->widget();
        delete item;
    }
    const QStringList missing = m_state.missingItems();
    if (!missing.isEmpty()) {
        for (const QString &line : missing) {
            auto *tile = new QWidget(m_savePage);
            tile->setObjectName(QStringLiteral("missingTile"));
            auto *tl = new QVBoxLayout(tile);
            tl->setContentsMargins(8, 4, 8, 4);
            tl->setSpacing(0);
            // Only the first ": " divides title from message. "Name: bad part: x" gives the title
            // "Name" and the message "bad part: x".
            tl->addWidget(boldLabel(line.section(QStringLiteral(": "), 0, 0), 14, tile));
            auto *message = new QLabel(line.section(QStringLiteral(": "), 1), tile);
            colourText(message, currentTheme().error);
            tl->addWidget(message);
            m_saveLayout->addWidget(tile);
        }
        m_saveLayout->addStretch(1);
        return;
    }
    m_saveLayout->addStretch(1);
    auto *ready = boldLabel(l10n().readyToSave(), 18, m_savePage);
    ready->setObjectName(QStringLiteral("readyToSave"));
    m_saveLayout->addWidget(ready, 0, Qt::AlignHCenter);
    // This is asked at each rebuild, so the notice follows the connection in use when the page is
    // built. It does not depend on the backend chosen.
    const bool internal = ConnectionController::onEmbedded();
    if (!internal) {
        auto *notice = new QLabel(l10n().addRemoteExtOAuthDescription(), m_savePage);
        notice->setObjectName(QStringLiteral("oauthNotice"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        QFont f = currentTheme().font();
        f.setPixelSize(15);
        notice->setFont(f);
        colourText(notice, currentTheme().error);
        m_saveLayout->addWidget(notice);
    }
    m_saveLayout->addStretch(1);
}

QStringList NewRemoteDialog::saveSummary() const
{
    // The answer comes from the state, not from the tiles, so it can be asked on any step.
    if (m_state.saveReady())
        return {l10n().readyToSave()};
    return m_state.missingItems();
}

// False until the save step has first been opened, as the page is empty before. After stepping
// back it keeps its last answer, since the page is cleared only by its next rebuild.
bool NewRemoteDialog::showsOAuthNotice() const { return m_savePage->findChild<QLabel *>(QStringLiteral("oauthNotice")); }

// --- Steps and buttons

void NewRemoteDialog::goToStep(int step)
{
    // The state decides whether the step may be entered; on a refusal the page, the buttons and
    // the listeners see nothing.
    if (!m_state.goToStep(step))
        return;
    if (step == saveStep)
        rebuildSavePage();
    m_pages->setCurrentIndex(step - 1);
    updateButtons();
    m_stepBar->update();
    // Sent last, so listeners find the new page and buttons in place.
    Q_EMIT stepChanged();
}

void NewRemoteDialog::updateButtons()
{
    m_back->setVisible(step() > providerStep);
    m_next->setText(step() == saveStep ? l10n().save() : l10n().next());
}

void NewRemoteDialog::previousPage()
{
    if (step() > providerStep)
        goToStep(step() - 1);
}

void NewRemoteDialog::nextPage()
{
    // Whether the current step is complete is not checked here; the save step lists what is
    // missing, and only saving itself is held back.
    if (step() < saveStep) {
        goToStep(step() + 1);
        return;
    }
    if (!m_state.saveReady()) {
        appLogDebug(QStringLiteral("save not okay"));
        return;
    }
    // The returned task can be dropped: a QCoro task starts at once and runs to its end without
    // being awaited.
    save(this);
}

void NewRemoteDialog::setLoading(bool loading)
{
    m_loading = loading;
    if (!loading) {
        // The layer may be gone already, after a cancel for example, in which case m_busy is null.
        if (m_busy)
            m_busy->deleteLater();
        m_busy = nullptr;
        return;
    }
    QWidget *window = this->window();
    // The layer is laid over the whole top-level window, not just over the wizard.
    m_busy = new BusyLayer(window, [] { API::getRequestOnAuthWebServer(); });
    // Cancelling lifts the layer but does not stop save(): its coroutine goes on, and still closes
    // the dialog or shows the error when the answer comes. deleteLater() is used because the layer
    // is the sender of this signal.
    connect(static_cast<BusyLayer *>(m_busy.data()), &BusyLayer::cancelled, this, [this] {
        m_loading = false;
        if (m_busy)
            m_busy->deleteLater();
        m_busy = nullptr;
    });
}

QCoro::Task<void> NewRemoteDialog::save(QPointer<NewRemoteDialog> self)
{
    self->setLoading(true);
    // These are taken before the wait because the usage event below needs them when self may
    // already be null.
    const QString name = self->m_state.name();
    const ProviderItem backend = self->m_state.selected(); // with the texts typed
    const bool editing = self->isEditing();
    bool ok = false;
    if (auto *controller = ServiceSlot<NewRemoteController>::tryGet()) {
        QCoro::Task<bool> saving = editing ? controller->updateRemote(name, backend) : controller->createRemote(name, backend);
        ok = co_await std::move(saving);
    }
    // The event is recorded whether the save worked or not, and also when the dialog is gone, so
    // nothing up to the check below may use self.
    OrderedJson params;
    params.add(QStringLiteral("remote"), backend.name);
    UsageDataCollector::instance().logEvent(
        editing ? QStringLiteral("new_remote_dlg_edit_remote") : QStringLiteral("new_remote_dlg_create_remote"), params);
    if (!self)
        co_return;
    self->setLoading(false);
    if (ok) {
        // The controller reloaded the remote list before it answered.
        const std::function<void()> done = self->m_onDone;
        // Closing the overlay may destroy the dialog and its m_onDone, hence the copy above. The
        // loop stops at the nearest overlay and does not touch the parents again after close().
        Q_EMIT self->saved();
        for (QWidget *p = self; p; p = p->parentWidget())
            if (auto *overlay = qobject_cast<DialogOverlay *>(p)) {
                overlay->close();
                break;
            }
        if (done)
            done();
        co_return;
    }
    // Reached too when no controller was registered, as ok then stays false. The wizard stays open
    // with everything typed.
    showAlertDialog(self, [] { return l10n().error(); }, [] { return l10n().failedToSaveRemoteConfig(); },
                    [] { return l10n().ok(); });
}

// --- Edit mode

QCoro::Task<void> NewRemoteDialog::loadForEdit(QPointer<NewRemoteDialog> self, QString remoteName)
{
    QJsonObject config;
    if (FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet()) {
        QCoro::Task<QJsonObject> details = list->fetchRemoteDetails(remoteName);
        config = co_await std::move(details);
    }
    if (!self)
        co_return;
    // Without a FetchRemoteList the configuration is empty, and the state is still given it.
    const int index = self->m_state.applyStoredConfig(config);
    // No backend was found for the remote, so there are no rows to build or scroll to; listeners
    // are told all the same that loading has ended.
    if (index < 0) {
        Q_EMIT self->stepChanged();
        co_return;
    }
    self->backendChanged();
    // The backend stays the remote's own.
    self->m_search->setEnabled(false);
    // The index counts the whole catalogue and the view counts shown rows, so it is translated
    // back, the reverse of onSelectedProvider().
    const int row = self->m_shownModel->rowOfCatalogueIndex(index);
    // The scroll waits for the event loop, which gives the list time to lay out its rows. A
    // negative row means the backend is not among those shown.
    QTimer::singleShot(1, self, [self, row] {
        if (self && row >= 0)
            self->m_list->scrollTo(self->m_shownModel->index(row, 0), QAbstractItemView::PositionAtCenter);
    });
    Q_EMIT self->stepChanged();
}

} // namespace vantrel
