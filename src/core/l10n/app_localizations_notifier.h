#pragma once

#include "core/common/notifier.h"
#include "core/l10n/app_localizations.h"

#include <QLocale>

namespace vantrel {

// The process-wide holder of the catalogue in force. The settings store hands it the
// language setting (qorin.uiLanguage) at start-up and on every change; views read
// value() (or AppLocalizations::of()) when they build and connect to changed() to
// apply their texts again, open dialogs included.
//
// changed() is emitted when the locale changes, and only then.
class AppLocalizationsNotifier : public Notifier {
    Q_OBJECT
public:
    explicit AppLocalizationsNotifier(QObject *parent = nullptr); // English (en_US)
    ~AppLocalizationsNotifier() override;

    static AppLocalizationsNotifier &instance();
    static AppLocalizationsNotifier *tryInstance();

    const AppLocalizations &value() const { return m_catalogue; }
    QLocale locale() const { return m_locale; }

    // An unsupported locale is refused with an app-log warning; the catalogue stays.
    void setLocale(const QLocale &locale);
    // The stored position of the language setting (see uiLanguageLocale).
    void setUiLanguage(int index);

private:
    QLocale m_locale;
    AppLocalizations m_catalogue;
};

} // namespace vantrel
