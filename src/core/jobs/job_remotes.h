#pragma once

#include "core/jobs/job.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

// The configured remotes that stored jobs stand on.
namespace vantrel::JobRemotes {

// The remotes a job's source and destination name, without their colon ("gdrive" for
// "gdrive:"), each once; a local root names none.
QStringList remotesOf(const Job &job);

// Why a job cannot run as it stands, before rclone is asked: it has no source or no
// destination, or a remote it names is not in the current connection's remote list (it
// was deleted). Empty when nothing is known against it, also while that list is not
// known: rclone then says what it finds.
QString whyNotRunnable(const Job &job);

// The titles of the current connection's jobs whose source or destination names the
// remote or a remote that leads to it (an alias or a crypt over it, as the remote list
// knows them), in the store's order, each once; an extra destination counts for its job.
QCoro::Task<QStringList> jobsUsing(QString remoteName);

} // namespace vantrel::JobRemotes
