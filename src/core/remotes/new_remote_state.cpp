/*
 * Keeps the wizard's choices consistent and works out from them what is missing and what to send.
 * selectBackend or applyStoredConfig puts a copy of a catalogue entry into m_selected,
 * setOptionText edits that copy, and requestBody builds the body from it. Completeness is computed
 * anew on each call from the name, the backend and its options, so no flag has to be kept in step.
 * When editing, applyStoredConfig has to run before the backend's options exist.
 */
#include "core/remotes/new_remote_state.h"

#include "core/l10n/app_localizations.h"
#include "core/remotes/new_remote_controller.h"
#include "core/remotes/remote_name.h"

#include <QJsonValue>

namespace vantrel {

namespace {

// An empty name is what marks "no backend chosen" in isStepComplete and missingItems; the
// description is the literal text "null".
ProviderItem emptyBackend()
{
    ProviderItem p;
    p.description = QStringLiteral("null");
    return p;
}

// A stored value as the option's text: booleans as "true" and "false".
QString storedText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers become their plain text, 22 giving "22"; null, arrays and objects have no text form
    // here and give an empty string.
    return v.toVariant().toString();
}

} // namespace

// The name and the lock are read from m_editName, not from the parameter, which has been moved
// from by then; this relies on m_editName being declared before them. An edit starts locked, so no
// backend can be picked before the stored configuration arrives.
NewRemoteState::NewRemoteState(QList<ProviderItem> catalogue, std::optional<QString> editName)
    : m_catalogue(std::move(catalogue)), m_editName(std::move(editName)), m_selected(emptyBackend()),
      m_name(m_editName.value_or(QString())), m_locked(m_editName.has_value())
{
}

bool NewRemoteState::goToStep(int step)
{
    if (step < providerStep || step > saveStep)
        return false;
    m_step = step;
    return true;
}

// A required option meant for another provider value must not block the save, since the user may
// not even see its field.
bool NewRemoteState::optionCounts(const Option &o) const
{
    return o.required && ProviderItem::passesProviderFilter(o, providerValue());
}

bool NewRemoteState::isStepComplete(int step) const
{
    switch (step) {
    case providerStep: return !m_selected.name.isEmpty();
    case optionsStep:
        if (m_selected.name.isEmpty())
            return false;
        for (const Option &o : m_selected.options)
            if (optionCounts(o) && o.text.isEmpty())
                return false;
        return true;
    case nameStep: return nameFault().isEmpty();
    // The Save step is never complete by itself; saveReady answers for it.
    default: return false;
    }
}

QStringList NewRemoteState::missingItems() const
{
    const AppLocalizations &l = AppLocalizations::of();
    QStringList out;
    const QString nameMissing = nameFault();
    // Without a backend there are no options to check, so the list ends after the provider row
    // and, if the name is at fault, the name row.
    if (m_selected.name.isEmpty()) {
        out << l.selectProvider() + QStringLiteral(": ") + l.chooseAProvider();
        if (!nameMissing.isEmpty())
            out << l.remoteName() + QStringLiteral(": ") + nameMissing;
        return out;
    }
    if (!nameMissing.isEmpty())
        out << l.remoteName() + QStringLiteral(": ") + nameMissing;
    for (const Option &o : m_selected.options)
        if (optionCounts(o) && o.text.isEmpty())
            out << o.name + QStringLiteral(": ") + l.thisFieldIsRequired();
    return out;
}

bool NewRemoteState::selectBackend(int index)
{
    if (m_locked || index < 0 || index >= m_catalogue.size())
        return false;
    // A copy is taken so that typed values never reach m_catalogue, which later choices start
    // from.
    m_selected = m_catalogue[index].copy();
    m_selectedIndex = index;
    return true;
}

bool NewRemoteState::clearBackend()
{
    if (m_locked)
        return false;
    m_selected = emptyBackend();
    m_selectedIndex = -1;
    return true;
}

bool NewRemoteState::isOptionShown(int index) const
{
    // The index must be valid for the selected backend: at() does not tolerate one out of range,
    // while setOptionText checks it and returns false.
    const Option &o = m_selected.options.at(index);
    return (!o.advanced || m_showAdvanced) && ProviderItem::passesProviderFilter(o, providerValue());
}

bool NewRemoteState::isOptionMissing(int index) const
{
    const Option &o = m_selected.options.at(index);
    return o.required && o.text.isEmpty();
}

bool NewRemoteState::setOptionText(int index, const QString &text)
{
    if (index < 0 || index >= m_selected.options.size())
        return false;
    Option &o = m_selected.options[index];
    o.text = text;
    return o.name == QLatin1String("provider");
}

QString NewRemoteState::nameFault() const
{
    const AppLocalizations &l = AppLocalizations::of();
    // An existing name is tested for emptiness only, so a remote whose name checkRemoteName would
    // refuse can still be edited.
    if (isEditing())
        return m_name.isEmpty() ? l.thisFieldIsRequired() : QString();
    const RemoteNameCheck check = checkRemoteName(m_name);
    switch (check.fault) {
    case RemoteNameCheck::Fault::none: return {};
    case RemoteNameCheck::Fault::empty: return l.thisFieldIsRequired();
    case RemoteNameCheck::Fault::character: return l.remoteNameBadCharacter(check.character);
    case RemoteNameCheck::Fault::edge: return l.remoteNameBadEdge();
    }
    return {};
}

int NewRemoteState::applyStoredConfig(const QJsonObject &config)
{
    // Set before the type is looked up, so the load counts as done even when no backend matches.
    m_editLoaded = true;
    const QString type = config.value(QStringLiteral("type")).toString();
    int index = -1;
    // The loop ends at the first match because index is then no longer negative; a missing or
    // empty type matches nothing.
    for (int i = 0; i < m_catalogue.size() && index < 0; ++i)
        if (!type.isEmpty() && m_catalogue[i].name == type)
            index = i;
    if (index < 0) {
        m_locked = false;
        return -1;
    }
    m_selected = m_catalogue[index].copy();
    m_selectedIndex = index;
    for (Option &o : m_selected.options) {
        // A key absent from the stored configuration leaves the catalogue's default in place,
        // while one stored as empty text overwrites it.
        const QJsonValue v = config.value(o.name);
        if (!v.isUndefined())
            o.text = storedText(v);
    }
    m_locked = true;
    return index;
}

OrderedJson NewRemoteState::requestBody() const
{
    return isEditing() ? NewRemoteController::updateBody(m_name, m_selected)
                       : NewRemoteController::createBody(m_name, m_selected);
}

} // namespace vantrel
