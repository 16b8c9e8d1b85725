/*
 * Copies the outside addresses from the preference store into a plain struct and derives the
 * feedback mail link from one of them.
 */
#include "core/shell/web_addresses.h"


namespace vantrel {

QString WebAddresses::feedbackLink() const
{
    return feedbackMail.isEmpty() ? QString() : QStringLiteral("mailto:") + feedbackMail;
}

WebAddresses WebAddresses::fromPreferences(const PreferenceStore &prefs)
{
    // Trimming makes a preference of blanks count as no address, so a feedback address of spaces
    // gives an empty feedbackLink.
    const auto read = [&prefs](const Setting<QString> &setting) { return setting.get(prefs).trimmed(); };
    WebAddresses a;
    a.webService = read(Prefs::webServiceUrl);
    a.homepage = read(Prefs::homepageUrl);
    a.feedbackMail = read(Prefs::feedbackMailAddress);
    a.licenseAgreement = read(Prefs::licenseAgreementUrl);
    a.rcloneDownload = read(Prefs::rcloneDownloadUrl);
    a.rcloneHolder = read(Prefs::rcloneHolderUrl);
    a.toolkitDocs = read(Prefs::toolkitDocsUrl);
    a.toolkitLicense = read(Prefs::toolkitLicenseUrl);
    return a;
}

} // namespace vantrel
