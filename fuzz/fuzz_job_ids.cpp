// Numbers read from outside text as ids: a stored job's list of child jobs and a
// daemon's core/pid answer. Any text gives whole ids only (in the array's order), and a
// process id is 0 or one the system can name.
#include "fuzz/fuzz_support.h"

#include "core/engine/embedded_rclone_manager.h"
#include "core/jobs/job_list_rows.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const QList<qint64> ids = childJobIdsFromText(text);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    qsizetype whole = 0;
    for (const QJsonValue &v : doc.array())
        if (v.isDouble() && std::isfinite(v.toDouble()) && std::trunc(v.toDouble()) == v.toDouble())
            ++whole;
    fuzz::check(ids.size() == (doc.isArray() ? whole : 0), "every whole number of the array is an id, nothing else",
                text.left(200));

    if (const std::optional<QJsonObject> answer = fuzz::object(data, size)) {
        const qint64 pid = EmbeddedRcloneManager::pidOfAnswer(*answer);
        fuzz::check(pid >= 0 && pid <= std::numeric_limits<qint32>::max(), "a process id the system can name",
                    QString::number(pid));
        const QJsonValue v = answer->value(QStringLiteral("pid"));
        fuzz::check(pid == 0 || (v.isDouble() && v.toDouble() == double(pid)), "the id is the number answered",
                    QString::number(pid));
    }
    return 0;
}
