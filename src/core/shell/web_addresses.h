#pragma once

#include <QString>


namespace vantrel {

class PreferenceStore;

// The outside addresses the application opens or sends to, kept as preferences so that
// no address of the maker's is built into the program. The maker's addresses are empty
// by default: with no web service address no usage data and no start-up record is ever
// sent, and links without an address are shown disabled.
struct WebAddresses {
    // Preference keys (no prefix).
    static constexpr const char *kWebServiceKey = "webServiceUrl";          // "/analytics", "/telemetry"
    static constexpr const char *kHomepageKey = "homepageUrl";
    static constexpr const char *kFeedbackKey = "feedbackMailAddress";     // opened as "mailto:"
    static constexpr const char *kLicenseAgreementKey = "licenseAgreementUrl";
    static constexpr const char *kRcloneDownloadKey = "rcloneDownloadUrl";
    static constexpr const char *kRcloneHolderKey = "rcloneHolderUrl";
    static constexpr const char *kToolkitDocsKey = "toolkitDocsUrl";
    static constexpr const char *kToolkitLicenseKey = "toolkitLicenseUrl";

    QString webService;
    QString homepage;
    QString feedbackMail;
    QString licenseAgreement;
    // Public pages of the two outside components; the preferences may point elsewhere.
    QString rcloneDownload = QStringLiteral("https://rclone.org/downloads/");
    QString rcloneHolder = QStringLiteral("https://www.craig-wood.com/nick/");
    QString toolkitDocs = QStringLiteral("https://doc.qt.io/qt-6/");
    QString toolkitLicense = QStringLiteral("https://doc.qt.io/qt-6/licensing.html");

    // "mailto:" and the feedback address; empty without one.
    QString feedbackLink() const;

    static WebAddresses fromPreferences(const PreferenceStore &prefs);
};

} // namespace vantrel
