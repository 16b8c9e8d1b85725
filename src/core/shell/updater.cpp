/*
 * Fetches an XML feed, picks the highest version in it and compares that with the running one.
 * configure stores the address and then the interval, which arms a timer; each tick runs
 * checkForUpdates, which hands the downloaded body to parseUpdateFeed. A newer version is
 * announced by signal, while a direct caller also gets the full result. setFeedUrl leaves the
 * timer alone, so a schedule follows a new address only after setCheckInterval.
 */
#include "core/shell/updater.h"

#include "core/common/app_log.h"
#include "core/shell/app_version.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVersionNumber>
#include <QXmlStreamReader>

namespace vantrel {

namespace {
// QVersionNumber reads digits from the start of the text, so one leading v must go: "v1.4.2" gives
// 1.4.2. Text that does not begin with a number gives a null version, which callers treat as
// unknown.
QVersionNumber versionOf(QString text)
{
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V')))
        text.remove(0, 1);
    return QVersionNumber::fromString(text);
}
} // namespace

UpdateCheckResult parseUpdateFeed(const QByteArray &feed, const QString &currentVersion)
{
    UpdateCheckResult result;
    QXmlStreamReader xml(feed);
    QVersionNumber best;
    QString bestText, bestLink;
    QString itemVersion, itemLink;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                itemVersion.clear();
                itemLink.clear();
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attrs = xml.attributes();
                for (const auto &a : attrs) {
                    // Names are compared without their namespace prefix. The short version wins
                    // whatever the attribute order: version="210" with shortVersionString="2.1"
                    // gives "2.1" both ways.
                    if (a.name() == QLatin1String("shortVersionString")
                        || (a.name() == QLatin1String("version") && itemVersion.isEmpty()))
                        itemVersion = a.value().toString();
                }
                // The enclosure's url is only a fallback: it never replaces a link already found,
                // while a later link element overwrites it.
                if (itemLink.isEmpty())
                    itemLink = attrs.value(QLatin1String("url")).toString();
            } else if (inItem && (name == QLatin1String("shortVersionString") || name == QLatin1String("version"))) {
                const QString v = xml.readElementText().trimmed();
                if (name == QLatin1String("shortVersionString") || itemVersion.isEmpty())
                    itemVersion = v;
            } else if (inItem && name == QLatin1String("link")) {
                itemLink = xml.readElementText().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item")) {
            inItem = false;
            // An item is judged at its end tag, once all its children have been read. Versions
            // compare number by number, so 1.10 beats 1.9, and of two equal versions the first one
            // listed stays.
            const QVersionNumber v = versionOf(itemVersion);
            if (!v.isNull() && (best.isNull() || v > best)) {
                best = v;
                // The feed's own spelling is kept, so "v2.0" is reported with its v.
                bestText = itemVersion;
                bestLink = itemLink;
            }
        }
    }
    // A feed that breaks off midway is rejected whole, even if complete items came before the
    // error; checked then stays false.
    if (xml.hasError()) {
        result.error = QStringLiteral("Update feed is not valid XML: ") + xml.errorString();
        return result;
    }
    result.checked = true;
    result.latestVersion = bestText;
    result.link = bestLink;
    const QVersionNumber current = versionOf(currentVersion);
    // latestVersion is filled even when it is not newer. If either version cannot be parsed, no
    // update is reported.
    result.updateAvailable = !best.isNull() && !current.isNull() && best > current;
    return result;
}

Updater::Updater(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_currentVersion(appVersion())
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkForUpdates(); });
}

void Updater::configure(const PreferenceStore &prefs)
{
    // The address must be set before the interval, because setCheckInterval starts the timer only
    // when it finds an address.
    m_feedUrl = Prefs::updateFeedUrl.get(prefs).trimmed();
    setCheckInterval(Prefs::updateCheckInterval.get(prefs));
}

void Updater::setCheckInterval(int seconds)
{
    m_intervalSeconds = seconds;
    // Every call restarts the period, so the next scheduled check comes one full interval from
    // now.
    m_timer.stop();
    if (!m_feedUrl.isEmpty()) {
        m_timer.setInterval(std::chrono::seconds(seconds));
        m_timer.start();
    }
}

QCoro::Task<UpdateCheckResult> Updater::checkForUpdates()
{
    UpdateCheckResult result;
    const QUrl url(m_feedUrl);
    if (m_feedUrl.isEmpty() || !url.isValid()) {
        result.error = QStringLiteral("No update feed is set");
        co_return result;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(15000);
    QPointer<Updater> self(this);
    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    co_await qCoro(reply.get()).waitForFinished();
    if (!self)
        co_return result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is tested as well as the error, since an unfollowed redirect finishes without a
    // network error.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        result.error = QStringLiteral("Update check failed: ") + reply->errorString();
        appLogWarning(result.error);
        co_return result;
    }
    result = parseUpdateFeed(reply->readAll(), m_currentVersion);
    if (!result.error.isEmpty())
        appLogWarning(result.error);
    else if (result.updateAvailable)
        Q_EMIT updateAvailable(result.latestVersion, result.link);
    co_return result;
}

} // namespace vantrel
