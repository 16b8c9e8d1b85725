#pragma once

#include "core/remotes/provider_item.h"
#include "gui/style/shell_texts.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class CustomFilledButton;
class DialogOverlay;
class WizardStepBar;

// Creates a remote, or changes an existing one, in four steps: the backend from rclone's
// catalogue, its options, the remote's name, and a last look before saving. The wizard
// works on its own copies of the catalogue's backends. In edit mode the backend is the
// remote's own and cannot be switched: choosing another one would start from the
// catalogue's defaults and the save would overwrite stored secrets with them.
class NewRemoteDialog : public QWidget {
    Q_OBJECT
public:
    enum Step { providerStep = 1, optionsStep, nameStep, saveStep };

    NewRemoteDialog(LocalizedText title, std::optional<QString> editRemoteName, std::function<void()> onDone,
                    QWidget *parent = nullptr);

    // Records "show_remote_dialog" and opens the wizard over `context`.
    static DialogOverlay *show(QWidget *context, std::function<void()> onDone, LocalizedText title,
                               std::optional<QString> editRemoteName = std::nullopt);

    int step() const { return m_step; }
    void goToStep(int step);
    bool isEditing() const { return m_editName.has_value(); }
    bool isBackendLocked() const { return m_locked; }
    bool isStepComplete(int step) const;
    const ProviderItem &selectedBackend() const { return m_selected; }
    QString selectedProviderValue() const { return m_selected.providerValue(); }
    bool saveReady() const { return m_saveReady; }
    bool isLoading() const { return m_loading; }
    // Set once the edited remote's configuration was loaded (or could not be).
    bool editLoaded() const { return m_editLoaded; }

    // The controls, by what they are.
    QLineEdit *searchBox() const { return m_search; }
    QListWidget *backendList() const { return m_list; }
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
    QString nameFault() const;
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

private:
    struct OptionRow {
        QString name;
        QWidget *row = nullptr;
        QLineEdit *field = nullptr;
        QLabel *error = nullptr;
        QToolButton *chooser = nullptr;
        QToolButton *reveal = nullptr;
    };

    const OptionRow *rowNamed(const QString &optionName) const;
    QWidget *buildProviderPage();
    QWidget *buildOptionsPage();
    QWidget *buildNamePage();
    QWidget *buildSavePage();
    void fillBackendList();
    void filterSearchResults(const QString &text);
    void onSelectedProvider(int row);
    void setSelectedBackend(ProviderItem backend, int row);
    void rebuildOptionRows();
    void updateOptionVisibility();
    void validateOptions();
    void openChooser(int optionIndex);
    void chooseValue(int optionIndex, const QString &value);
    void rebuildSavePage();
    void nextPage();
    void previousPage();
    void setLoading(bool loading);
    void updateButtons();
    bool optionCounts(const Option &o) const;
    QStringList missingItems() const;

    static QCoro::Task<void> loadForEdit(QPointer<NewRemoteDialog> self, QString remoteName);
    static QCoro::Task<void> save(QPointer<NewRemoteDialog> self);

    LocalizedText m_title;
    std::optional<QString> m_editName;
    std::function<void()> m_onDone;

    QList<ProviderItem> m_all;    // copies of the catalogue when the wizard opened
    QList<int> m_shown;           // indexes into m_all, filtered by the search
    int m_selectedRow = -1;
    ProviderItem m_selected;
    bool m_showAdvanced = false;
    QString m_name;
    bool m_saveReady = false;
    bool m_loading = false;
    bool m_started = false;
    bool m_editLoaded = false;
    bool m_locked = false; // edit mode: the backend list does not change the backend
    int m_step = providerStep;

    WizardStepBar *m_stepBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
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
