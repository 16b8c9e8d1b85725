#pragma once

#include "core/settings/preferences.h"

#include <QString>

namespace vantrel {

// The outside addresses the application opens or sends to, kept as preferences so that
// no address of the maker's is built into the program. The maker's addresses are empty
// by default: with no web service address no usage data and no start-up record is ever
// sent, and links without an address are shown disabled.
struct WebAddresses {
    QString webService = Prefs::webServiceUrl.defaultValue;
    QString homepage = Prefs::homepageUrl.defaultValue;
    QString feedbackMail = Prefs::feedbackMailAddress.defaultValue;
    QString licenseAgreement = Prefs::licenseAgreementUrl.defaultValue;
    // Public pages of the two outside components; the preferences may point elsewhere.
    QString rcloneDownload = Prefs::rcloneDownloadUrl.defaultValue;
    QString rcloneHolder = Prefs::rcloneHolderUrl.defaultValue;
    QString toolkitDocs = Prefs::toolkitDocsUrl.defaultValue;
    QString toolkitLicense = Prefs::toolkitLicenseUrl.defaultValue;

    // "mailto:" and the feedback address; empty without one.
    QString feedbackLink() const;

    static WebAddresses fromPreferences(const PreferenceStore &prefs);
};

} // namespace vantrel
