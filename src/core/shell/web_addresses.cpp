#include "core/shell/web_addresses.h"

#include "core/settings/preference_store.h"

namespace vantrel {

QString WebAddresses::feedbackLink() const
{
    return feedbackMail.isEmpty() ? QString() : QStringLiteral("mailto:") + feedbackMail;
}

WebAddresses WebAddresses::fromPreferences(const PreferenceStore &prefs)
{
    WebAddresses a;
    const auto read = [&prefs](const char *key, QString &field) {
        field = prefs.string(QLatin1String(key), field).trimmed();
    };
    read(kWebServiceKey, a.webService);
    read(kHomepageKey, a.homepage);
    read(kFeedbackKey, a.feedbackMail);
    read(kLicenseAgreementKey, a.licenseAgreement);
    read(kRcloneDownloadKey, a.rcloneDownload);
    read(kRcloneHolderKey, a.rcloneHolder);
    read(kToolkitDocsKey, a.toolkitDocs);
    read(kToolkitLicenseKey, a.toolkitLicense);
    return a;
}

} // namespace vantrel
