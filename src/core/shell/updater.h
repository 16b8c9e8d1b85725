#pragma once

#include "core/settings/preferences.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;

namespace vantrel {

struct UpdateCheckResult {
    bool checked = false;         // false: no feed address, or the feed could not be read
    bool updateAvailable = false;
    QString latestVersion;
    QString link;                 // where the newer version is offered
    QString error;
};

// Reads an update feed (an RSS "appcast": items carrying a version in a sparkle:version
// attribute or element) and gives the highest version it lists, with its link.
UpdateCheckResult parseUpdateFeed(const QByteArray &feed, const QString &currentVersion);

// The application updater of the main window. The feed address and the check interval are
// settings; with no address (the default) no check is ever made and nothing is sent.
class Updater : public QObject {
    Q_OBJECT
public:
    explicit Updater(QObject *parent = nullptr);

    void setFeedUrl(const QString &url) { m_feedUrl = url; }
    QString feedUrl() const { return m_feedUrl; }
    void setCurrentVersion(const QString &version) { m_currentVersion = version; }
    // Reads the feed address and interval from the preference store and arms the
    // scheduled check (none without an address).
    void configure(const PreferenceStore &prefs);
    void setCheckInterval(int seconds);
    int checkInterval() const { return m_intervalSeconds; }
    bool isScheduled() const { return m_timer.isActive(); }

    // One check now; emits updateAvailable when the feed offers a newer version.
    QCoro::Task<UpdateCheckResult> checkForUpdates();

Q_SIGNALS:
    void updateAvailable(const QString &version, const QString &link);

private:
    QNetworkAccessManager *m_network = nullptr;
    QString m_feedUrl;
    QString m_currentVersion;
    int m_intervalSeconds = Prefs::updateCheckInterval.defaultValue;
    QTimer m_timer;
};

} // namespace vantrel
