#pragma once

#include <QString>

#include <memory>

namespace vantrel {

// Where a Services object keeps its files. Tests give temporary paths.
struct ServicesConfig {
    QString preferencesPath;   // INI file of the preference store
    QString documentsFolder;   // folder of the job database (vantrel.db)
    bool useFakeCredentials = false;
    QString credentialService = QStringLiteral("Vantrel"); // entries of the credential store
    int embeddedRcloneBasePort = 5582;                      // first port tried for our daemon
};

// Owns every process-wide service of one window process. main() builds it in dependency
// order and it tears them down in reverse; each service is registered in its
// ServiceSlot so that the static call style (X::instance()) reaches it.
//
// Each subsystem adds its members in its own section below, in dependency order.
class Services {
public:
    explicit Services(ServicesConfig config);
    ~Services();
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    static Services &instance();
    static Services *tryInstance();

    const ServicesConfig &config() const { return m_config; }

    static ServicesConfig defaultConfig(); // the real locations of this user

private:
    struct Members;
    ServicesConfig m_config;
    std::unique_ptr<Members> m; // built in dependency order, destroyed in reverse
};

} // namespace vantrel
