#include "core/remotes/mount_target.h"

#include "core/engine/api.h"

#include <QDir>
#include <QJsonArray>

namespace vantrel {

QString joinMountPoint(const QString &targetPath, const QString &folderName)
{
    const QString joined = targetPath.isEmpty() ? folderName : targetPath + QLatin1Char('/') + folderName;
    return QDir::cleanPath(QLatin1Char('/') + joined);
}

QCoro::Task<MountTargetProblem> checkMountTarget(QString targetPath, QString folderName)
{
    if (folderName.trimmed().isEmpty())
        co_return MountTargetProblem::missingFolderName;
    if (targetPath.trimmed().isEmpty())
        co_return MountTargetProblem::missingTarget;
    const QString point = joinMountPoint(targetPath, folderName);
    if (point == QLatin1String("/"))
        co_return MountTargetProblem::fileSystemRoot;
    // A folder that does not exist answers 404 ("directory not found"): fine, it is made
    // before the mount. Any other failure leaves the decision to rclone's mount answer.
    const RcRequest req{
        .path = QStringLiteral("operations/list"),
        .params = {{QStringLiteral("fs"), QStringLiteral("/")}, {QStringLiteral("remote"), point.mid(1)}},
        .name = QStringLiteral("checkMountTarget"),
        .logLevel = QStringLiteral("debug"),
    };
    const RcReply r = co_await API::request(req);
    if (r.ok() && !r.json.value(QStringLiteral("list")).toArray().isEmpty())
        co_return MountTargetProblem::notEmpty;
    co_return MountTargetProblem::none;
}

} // namespace vantrel
