/*
 * Chooses the icon resource of a remote from two fixed tables, one by backend type and one by
 * provider. remoteIconResource() settles local items first, then requires a known backend, and
 * only for s3 and koofr lets a provider's icon replace the backend's. The has...Icon() functions
 * ask the same tables, so their answers follow any change made there.
 */
#include "core/engine/remote_icons.h"

#include <QHash>

namespace vantrel {

namespace {

const QHash<QString, QString> &backendIcons()
{
    // Built on the first call and constant from then on, so references and iterators into it stay
    // valid.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const char *keys[] = {"alias", "azureblob", "azurefiles", "b2", "box", "cache", "chunker", "combine",
                              "compress", "crypt", "drive", "dropbox", "filefabric", "fichier", "filescom", "ftp",
                              "gofile", "google cloud storage", "google photos", "hasher", "hdfs", "hidrive",
                              "http", "imagekit", "internetarchive", "jottacloud", "koofr", "linkbox", "local",
                              "mailru", "mega", "memory", "netstorage", "onedrive", "opendrive",
                              "oracleobjectstorage", "pcloud", "pikpak", "pixeldrain", "premiumizeme",
                              "protondrive", "putio", "qingstor", "quatrix", "s3", "seafile", "sftp", "sharefile",
                              "sia", "smb", "storj", "sugarsync", "swift", "tardigrade", "ulozto", "union",
                              "uptobox", "webdav", "yandex", "zoho"};
        for (const char *k : keys) {
            QString file = QString::fromLatin1(k);
            // Only the file name gets underscores: the key "google photos" keeps its space and
            // leads to "google_photos".
            file.replace(QLatin1Char(' '), QLatin1Char('_'));
            t.insert(QString::fromLatin1(k), file);
        }
        // Inserting an existing key replaces its value, so this has to come after the loop, which
        // would otherwise put "tardigrade" back.
        t.insert(QStringLiteral("tardigrade"), QStringLiteral("s3")); // the same store under its old name
        return t;
    }();
    return table;
}

const QHash<QString, QString> &providerIcons()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const char *keys[] = {"AWS", "Alibaba", "ArvanCloud", "Ceph", "ChinaMobile", "Cloudflare", "DigitalOcean",
                              "Digistorage", "Dreamhost", "GCS", "HuaweiOBS", "IBMCOS", "IDrive", "IONOS", "KOFR",
                              "Leviia", "Liara", "Linode", "LyveCloud", "Magalu", "Minio", "Netease", "Petabox",
                              "Qiniu", "RackCorp", "Rclone", "Scaleway", "SeaweedFS", "StackPath", "Storj",
                              "Synology", "TencentCOS", "Wasabi"};
        // The key keeps its capitals and the file name is lower case: "TencentCOS" leads to
        // "provider_tencentcos". The exceptions below overwrite entries made here and must follow
        // the loop.
        for (const char *k : keys)
            t.insert(QString::fromLatin1(k), QStringLiteral("provider_") + QString::fromLatin1(k).toLower());
        // Koofr's own stores share the backend's icon; Storj has one icon for both.
        t.insert(QStringLiteral("Digistorage"), QStringLiteral("koofr"));
        t.insert(QStringLiteral("KOFR"), QStringLiteral("koofr"));
        t.insert(QStringLiteral("Storj"), QStringLiteral("storj"));
        return t;
    }();
    return table;
}

// Only puts the path together; it does not check that the resource exists.
QString resource(const QString &file)
{
    return QStringLiteral(":/images/remote_icons/") + file + QStringLiteral(".svg");
}

} // namespace

// Both lookups are exact. "S3" is not found here, although remoteIconResource() accepts it because
// it lowers the type first; a provider's case matters in both places.
bool hasBackendIcon(const QString &type) { return backendIcons().contains(type); }
bool hasProviderIcon(const QString &provider) { return providerIcons().contains(provider); }

QString remoteIconResource(const QString &remoteName, const QString &type, bool isLocal,
                           const std::optional<QString> &provider)
{
    // Tested before the type, so a local item gets its icon even when its type is empty or
    // unknown.
    if (remoteName == QLatin1String("/") || remoteName.isEmpty() || isLocal)
        return resource(backendIcons().value(QStringLiteral("local")));
    const QString t = type.toLower();
    auto it = backendIcons().constFind(t);
    if (it == backendIcons().constEnd())
        return QString();
    // An unknown provider falls through to the backend's icon: s3 with "Minio" gives
    // provider_minio.svg, s3 with a name not in the table gives s3.svg.
    if ((t == QLatin1String("s3") || t == QLatin1String("koofr")) && provider) {
        auto p = providerIcons().constFind(*provider);
        if (p != providerIcons().constEnd())
            return resource(*p);
    }
    return resource(*it);
}

} // namespace vantrel
