/*
 * Works out which remotes a job stands on and uses that to answer two questions: whether something
 * already known stops the job from running, and which stored jobs depend on a given remote. Both
 * compare the names from remotesOf with the remote list in its service slot, which may be absent.
 * Only the second reads the job store, so it is a coroutine.
 */
#include "core/jobs/job_remotes.h"

#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/engine/connection_controller.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/remote_chains.h"
#include "core/engine/rclone_paths.h"
#include "core/l10n/app_localizations.h"

#include <QHash>

#include <algorithm>

namespace vantrel::JobRemotes {

namespace {

// Empty without a controller or a selected connection; jobsUsing then matches only jobs whose
// connection name is empty too.
QString currentConnectionName()
{
    const ConnectionController *c = ConnectionController::tryInstance();
    return c && c->selectedConnection() ? c->selectedConnection()->displayName() : QString();
}

} // namespace

QStringList remotesOf(const Job &job)
{
    QStringList out;
    for (const QString &name : {job.srcRemote(), job.dstRemote()}) {
        // Duplicates are compared without the colon, so "gdrive:" on both sides gives one entry.
        const QString remote = deleteColonInString(name);
        if (!remote.isEmpty() && !isLocalRootName(name) && !out.contains(remote))
            out << remote;
    }
    return out;
}

QString whyNotRunnable(const Job &job)
{
    if (job.srcRemote().isEmpty() || job.dstRemote().isEmpty())
        return QStringLiteral("The job has no source or no destination. Edit the job in the job manager to "
                              "choose them.");
    // The list is reloaded after every change of a remote made here; one deleted in
    // another window reaches rclone, whose refusal says the same (run_failure.cpp).
    const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    // Another connection's list would make this job's remotes look deleted.
    if (!list || !list->listsCurrentConnection())
        return {};
    // A lookup that misses shows as an item with a different name; the source is checked before
    // the destination.
    for (const QString &remote : remotesOf(job))
        if (list->getRemoteItem(remote).remoteName != remote)
            return AppLocalizations::of().jobRemoteDeleted(remote);
    return {};
}

QCoro::Task<QStringList> jobsUsing(QString remoteName)
{
    const QString remote = deleteColonInString(remoteName);
    const QString connection = currentConnectionName();
    const DbResult<QList<Job>> all = co_await Job::getAll();
    QStringList titles;
    // A failed read gives the same empty answer as an unused remote; only the log tells them
    // apart.
    if (!all.ok()) {
        appLogError(QStringLiteral("The jobs that use \"%1\" cannot be read: ").arg(remote) + all.error);
        co_return titles;
    }
    // Collected before matching, so a child finds its parent's title wherever the parent stands in
    // the list.
    QHash<qint64, QString> titleOf;
    for (const Job &j : all.value)
        if (!j.isChildJob())
            titleOf.insert(j.id(), j.title());
    // A job over an alias or a crypt of the remote stands on it too.
    const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    // Without a list, only jobs that name the remote directly match.
    const QList<RemoteItem> known = list ? list->remoteItems() : QList<RemoteItem>{};
    const auto standsOn = [&](const Job &j) {
        const QStringList named = remotesOf(j);
        return std::any_of(named.cbegin(), named.cend(),
                           [&](const QString &r) { return r == remote || remoteLeadsTo(r, remote, known); });
    };
    for (const Job &j : all.value) {
        if (j.connectionName() != connection || !standsOn(j))
            continue;
        // A child with parentId "7" adds job 7's title; if no such parent is stored, the title is
        // empty and skipped.
        const QString title = j.isChildJob() ? titleOf.value(j.parentId().toLongLong()) : j.title();
        if (!title.isEmpty() && !titles.contains(title))
            titles << title;
    }
    co_return titles;
}

} // namespace vantrel::JobRemotes
