#pragma once

#include "core/common/ordered_json.h"
#include "core/remotes/provider_item.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// The one state of the new-remote wizard: the backend chosen from the catalogue, its
// option values, the remote's name and which step is shown. It holds no widget; the
// wizard's pages read and change it and ask it whether a step is complete, what the
// Save step lists as missing and what the save sends.
//
// The wizard works on copies of the catalogue's backends. In edit mode the backend is the
// remote's own and cannot be switched: choosing another one would start from the
// catalogue's defaults and the save would overwrite stored secrets with them.
class NewRemoteState {
public:
    enum Step { providerStep = 1, optionsStep, nameStep, saveStep };

    NewRemoteState(QList<ProviderItem> catalogue, std::optional<QString> editName);

    const QList<ProviderItem> &catalogue() const { return m_catalogue; }
    bool isEditing() const { return m_editName.has_value(); }
    const std::optional<QString> &editName() const { return m_editName; }
    bool isBackendLocked() const { return m_locked; }
    // Set once the edited remote's configuration was loaded (or could not be).
    bool editLoaded() const { return m_editLoaded; }

    // Steps, counted from providerStep; every step can be gone to at any time.
    int step() const { return m_step; }
    bool goToStep(int step); // false, and nothing changes, outside the four
    bool isStepComplete(int step) const;
    // Whether Save on the last step may ask rclone: nothing is missing.
    bool saveReady() const { return missingItems().isEmpty(); }
    // What the Save step lists as missing, "title: message" per row, in the current
    // language; empty when the remote can be saved.
    QStringList missingItems() const;

    // The backend: an index into catalogue(), or -1 with an empty backend.
    int selectedIndex() const { return m_selectedIndex; }
    const ProviderItem &selected() const { return m_selected; }
    QString providerValue() const { return m_selected.providerValue(); }
    // Every choice, also of the backend already chosen, starts from the catalogue's
    // defaults. False when the backend is locked or the index is out of range.
    bool selectBackend(int index);
    // A new search drops the choice; false (the choice stays) when the backend is locked.
    bool clearBackend();

    // Options of the selected backend, by their index in selected().options.
    bool showAdvanced() const { return m_showAdvanced; }
    void setShowAdvanced(bool show) { m_showAdvanced = show; }
    // Shown: not advanced unless those are shown, and meant for the provider value.
    bool isOptionShown(int index) const;
    // Required and empty: the field says so, whether or not it applies.
    bool isOptionMissing(int index) const;
    // True when the option was the provider choice: which options apply may have changed.
    bool setOptionText(int index, const QString &text);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // Why the name cannot be saved (required, a character rclone refuses, its ends), in
    // the current language; empty when it can. An edited remote keeps the name rclone
    // already has for it.
    QString nameFault() const;

    // Takes in the edited remote's stored configuration (config/get): its backend from
    // the catalogue, locked, with the stored values. A type the catalogue does not hold
    // leaves nothing to lock to: the user chooses a backend as for a new remote, and -1
    // is returned; otherwise the backend's catalogue index.
    int applyStoredConfig(const QJsonObject &config);

    // What the save sends: the body of config/create for a new remote, of config/update
    // for an edited one.
    OrderedJson requestBody() const;

private:
    // Required and meant for the provider value: the step and Save wait for it.
    bool optionCounts(const Option &o) const;

    QList<ProviderItem> m_catalogue;
    std::optional<QString> m_editName;
    ProviderItem m_selected;
    int m_selectedIndex = -1;
    QString m_name;
    int m_step = providerStep;
    bool m_showAdvanced = false;
    bool m_locked = false;
    bool m_editLoaded = false;
};

} // namespace vantrel
