#pragma once

#include "core/remotes/new_remote_state.h"
#include "gui/remotes/option_row.h"
#include "gui/style/shell_texts.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class BackendListModel;
class BackendSearchModel;
class CustomFilledButton;
class DialogOverlay;
class WizardStepBar;

// Creates a remote, or changes an existing one, in four steps: the backend from rclone's
// catalogue, its options, the remote's name, and a last look before saving. The wizard is
// a view over a NewRemoteState, which decides what each step needs and what Save sends.
class NewRemoteDialog : public QWidget {
    Q_OBJECT
public:
    enum Step {
        providerStep = NewRemoteState::providerStep,
        optionsStep = NewRemoteState::optionsStep,
        nameStep = NewRemoteState::nameStep,
        saveStep = NewRemoteState::saveStep,
    };

    NewRemoteDialog(LocalizedText title, std::optional<QString> editRemoteName, std::function<void()> onDone,
                    QWidget *parent = nullptr);

    // Records "show_remote_dialog" and opens the wizard over `context`.
    static DialogOverlay *show(QWidget *context, std::function<void()> onDone, LocalizedText title,
                               std::optional<QString> editRemoteName = std::nullopt);

    const NewRemoteState &state() const { return m_state; }
    int step() const { return m_state.step(); }
    void goToStep(int step);
    bool isEditing() const { return m_state.isEditing(); }
    bool isBackendLocked() const { return m_state.isBackendLocked(); }
    bool isStepComplete(int step) const { return m_state.isStepComplete(step); }
    const ProviderItem &selectedBackend() const { return m_state.selected(); }
    QString selectedProviderValue() const { return m_state.providerValue(); }
    bool saveReady() const { return m_state.saveReady(); }
    bool isLoading() const { return m_loading; }
    // Set once the edited remote's configuration was loaded (or could not be).
    bool editLoaded() const { return m_state.editLoaded(); }

    // The controls, by what they are.
    QLineEdit *searchBox() const { return m_search; }
    QListView *backendList() const { return m_list; }
    QStringList shownBackendNames() const;
    // The row of the named backend among the shown ones, or -1.
    int rowOf(const QString &backendName) const;
    void selectRow(int row); // as a click on the row
    QLineEdit *optionField(const QString &optionName) const;
    QToolButton *chooserButton(const QString &optionName) const;
    QToolButton *revealButton(const QString &optionName) const;
    QLabel *optionError(const QString &optionName) const;
    // The names of the options that have a visible row, in order.
    QStringList shownOptionNames() const;
    QAbstractButton *advancedToggle() const { return m_advancedToggle; }
    QLineEdit *nameField() const { return m_nameField; }
    // Why the name cannot be saved (required, a character rclone refuses, its ends); empty
    // when it can.
    QString nameFault() const { return m_state.nameFault(); }
    void showNameFault();
    // What the Save step lists as missing: "title: message" per row, or "Ready to save".
    QStringList saveSummary() const;
    bool showsOAuthNotice() const;
    CustomFilledButton *nextButton() const { return m_next; }
    CustomFilledButton *backButton() const { return m_back; }
    QWidget *busyLayer() const { return m_busy; }

Q_SIGNALS:
    void saved();
    void stepChanged();

protected:
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const OptionRow *rowNamed(const QString &optionName) const;
    QWidget *buildProviderPage();
    QWidget *buildOptionsPage();
    QWidget *buildNamePage();
    QWidget *buildSavePage();
    void filterSearchResults(const QString &text);
    void onSelectedProvider(int row);
    void backendChanged();
    void rebuildOptionRows();
    void optionEdited(int optionIndex, const QString &text);
    void updateOptionVisibility();
    void validateOptions();
    void openChooser(int optionIndex);
    void chooseValue(int optionIndex, const QString &value);
    void rebuildSavePage();
    void nextPage();
    void previousPage();
    void setLoading(bool loading);
    void updateButtons();

    static QCoro::Task<void> loadForEdit(QPointer<NewRemoteDialog> self, QString remoteName);
    static QCoro::Task<void> save(QPointer<NewRemoteDialog> self);

    LocalizedText m_title;
    std::function<void()> m_onDone;
    NewRemoteState m_state; // over copies of the catalogue when the wizard opened
    bool m_loading = false;
    bool m_started = false;

    WizardStepBar *m_stepBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_search = nullptr;
    BackendListModel *m_rowsModel = nullptr;
    BackendSearchModel *m_shownModel = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_optionsForm = nullptr;
    QVBoxLayout *m_optionsLayout = nullptr;
    QList<OptionRow> m_rows; // one per option of the selected backend, in order
    QAbstractButton *m_advancedToggle = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_nameError = nullptr;
    QLabel *m_nameLabel = nullptr;
    QWidget *m_savePage = nullptr;
    QVBoxLayout *m_saveLayout = nullptr;
    CustomFilledButton *m_next = nullptr;
    CustomFilledButton *m_back = nullptr;
    QPointer<QWidget> m_busy;
};

} // namespace vantrel
