/*
 * Mends bisync's listings after a run that was cut short, so that the next plain run can finish
 * its work. BisyncListing::read turns a listing's bytes into lines and entries keyed by name, set
 * and remove edit them, and text gives the bytes back in file order. planRecovery compares the two
 * prior listings with what each side holds now and makes its edits on copies, in three passes. The
 * hashes of the files that filesToHash names belong in now1 and now2 before planRecovery is
 * called: where a common hash exists, its first pass leaves out a changed file whose hash is
 * missing.
 */
#include "core/jobs/two_way_recovery.h"

#include <QRegularExpression>
#include <QSet>

namespace vantrel {

namespace {

// "-  <size> <hash> <id> <time> <quoted name>"
const QRegularExpression &lineFormat()
{
    // Groups: flag, size, hash, id, time, quoted name. The " +" after the flag takes up the
    // padding of a short size, and the greedy last group keeps spaces and escaped quotes inside a
    // name.
    static const QRegularExpression re(QStringLiteral("^(\\S) +(-?\\d+) (\\S+) (\\S+) (\\S+) (\".*\")$"));
    return re;
}

// A name that the record lacks counts as changed. Size and time have to match exactly, to the
// nanosecond; hashes are left out because read and set store none in entries.
bool unchangedSince(const BisyncListing &prior, const QString &name, const FileState &now)
{
    const auto it = prior.entries.constFind(name);
    return it != prior.entries.constEnd() && it->modTimeNs == now.modTimeNs && it->size == now.size;
}

// Knows only the form "+0200". A text ending in "Z" or "+02:00" gives an empty string, and read
// then keeps the default offset.
QString offsetOf(const QString &timeText)
{
    static const QRegularExpression zone(QStringLiteral("([+-]\\d{4})$"));
    const QRegularExpressionMatch m = zone.match(timeText);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// The result stays on one line whatever the name holds, which a listing of one line per file
// needs: a newline becomes \n and the control character 1 becomes \x01.
QString goQuoted(const QString &name)
{
    QString out;
    out.reserve(name.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\a': out += QStringLiteral("\\a"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\v': out += QStringLiteral("\\v"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Gives nothing for missing quotes and for an unknown or cut-off escape; read then refuses the
// whole listing instead of keeping a wrong name.
std::optional<QString> goUnquoted(QStringView q)
{
    if (q.size() < 2 || q.front() != u'"' || q.back() != u'"')
        return std::nullopt;
    QString out;
    QByteArray pendingBytes; // \xNN escapes form UTF-8 together
    // Decodes the collected bytes in one go, so that "\xc3\xa9" gives one é and not two broken
    // characters. It has to run before anything else is appended to out, and once after the loop,
    // or the bytes would land out of order or be lost.
    const auto flush = [&] {
        if (!pendingBytes.isEmpty()) {
            out += QString::fromUtf8(pendingBytes);
            pendingBytes.clear();
        }
    };
    for (qsizetype i = 1; i + 1 < q.size(); ++i) {
        const QChar c = q[i];
        if (c != u'\\') {
            flush();
            out += c;
            continue;
        }
        // Steps onto the escape letter, which must lie before the closing quote. For the three
        // characters "\" i becomes 2, the place of the quote itself, and the name is refused.
        if (++i + 1 > q.size() - 1)
            return std::nullopt;
        const QChar e = q[i];
        // Reads the n hex digits after the escape letter and leaves i on the last one, so that the
        // loop's ++i goes on with the next character. Too few digits run into the closing quote,
        // where toUInt fails.
        const auto hex = [&](int n) -> std::optional<uint> {
            if (i + n >= q.size())
                return std::nullopt;
            bool ok = false;
            const uint v = q.mid(i + 1, n).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            i += n;
            return v;
        };
        if (e == u'x') {
            const std::optional<uint> v = hex(2);
            if (!v)
                return std::nullopt;
            pendingBytes.append(char(*v));
            continue;
        }
        flush();
        switch (e.unicode()) {
        case '"': out += QLatin1Char('"'); break;
        case '\\': out += QLatin1Char('\\'); break;
        case 'a': out += QLatin1Char('\a'); break;
        case 'b': out += QLatin1Char('\b'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'v': out += QLatin1Char('\v'); break;
        case 'u':
        case 'U': {
            const std::optional<uint> v = hex(e == u'u' ? 4 : 8);
            if (!v)
                return std::nullopt;
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&*v), 1);
            break;
        }
        default: return std::nullopt;
        }
    }
    flush();
    return out;
}

QString bisyncListingLine(const QString &name, const FileState &state, const QString &offset)
{
    // bisync's own layout: "%s %8d %s %s %s %q", the time in the file's zone.
    int sign = 1;
    int minutes = 0;
    // "-0330" gives sign -1 and 210 minutes; an empty offset leaves 0 minutes and is written as
    // +0000 below.
    if (offset.size() == 5) {
        sign = offset[0] == QLatin1Char('-') ? -1 : 1;
        minutes = offset.mid(1, 2).toInt() * 60 + offset.mid(3, 2).toInt();
    }
    // The instant is shifted by the offset and then formatted as UTC, which yields the zone's
    // clock digits: time 0 with "+0200" becomes 1970-01-01T02:00:00.000000000+0200.
    const qint64 local = state.modTimeNs + qint64(sign) * minutes * 60 * 1'000'000'000;
    qint64 secs = local / 1'000'000'000;
    qint64 nanos = local % 1'000'000'000;
    // Division rounds toward zero, so a time before 1970 can leave a negative rest: -1 ns gives
    // secs 0 and nanos -1, corrected here to -1 and 999999999.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --secs;
    }
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    const QString time = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.')
                         + QStringLiteral("%1").arg(nanos, 9, 10, QLatin1Char('0'))
                         + (offset.isEmpty() ? QStringLiteral("+0000") : offset);
    // Time and name go in through one arg call, so a name that contains "%3" is not taken for a
    // placeholder.
    return QStringLiteral("- %1 - - %2 %3").arg(state.size, 8).arg(time, goQuoted(name));
}

// All or nothing: a wrong first line, one line that does not parse or a text without any lines
// gives no listing, so a record is never mended from a part of it.
std::optional<BisyncListing> BisyncListing::read(const QByteArray &text)
{
    BisyncListing out;
    const QList<QByteArray> rows = text.split('\n');
    bool first = true;
    for (const QByteArray &raw : rows) {
        if (raw.isEmpty())
            continue;
        const QString row = QString::fromUtf8(raw);
        if (first) {
            first = false;
            if (!row.startsWith(QLatin1String("# bisync listing")))
                return std::nullopt;
            out.header = row;
            const QString zone = offsetOf(row);
            if (!zone.isEmpty())
                out.offset = zone;
            continue;
        }
        const QRegularExpressionMatch m = lineFormat().match(row);
        if (!m.hasMatch())
            return std::nullopt;
        const std::optional<QString> name = goUnquoted(m.capturedView(6));
        const std::optional<qint64> time = parseRcloneTimeNs(m.capturedView(5));
        if (!name || !time)
            return std::nullopt;
        if (m.capturedView(1) != u'-')
            continue; // folders: bisync 1.60 lists none, later ones keep them apart
        // A name listed twice keeps its first place in order, while its last line and entry win.
        if (!out.lines.contains(*name))
            out.order << *name;
        out.lines.insert(*name, row);
        out.entries.insert(*name, FileState{m.captured(2).toLongLong(), *time, {}});
    }
    if (first)
        return std::nullopt;
    return out;
}

QByteArray BisyncListing::text() const
{
    QByteArray out = header.toUtf8();
    out += '\n';
    for (const QString &name : order) {
        const auto it = lines.constFind(name);
        if (it == lines.constEnd())
            continue;
        out += it->toUtf8();
        out += '\n';
    }
    return out;
}

void BisyncListing::set(const QString &name, const FileState &state)
{
    // This has to be tested first: a removed name has no line but still stands in order, and
    // appending it again would make text() write its line twice.
    if (dropped.remove(name)) {
        // still in its place in order
    } else if (!lines.contains(name)) {
        order << name;
    }
    lines.insert(name, bisyncListingLine(name, state, offset));
    entries.insert(name, FileState{state.size, state.modTimeNs, {}});
}

// Only a name that had a line goes into dropped. Any other would look to set as if it stood in
// order, and text() would then leave its line out.
void BisyncListing::remove(const QString &name)
{
    // order keeps the name (removing it there would scan the list per file); text() skips it
    if (lines.remove(name))
        dropped.insert(name);
    entries.remove(name);
}

QStringList filesToHash(const BisyncListing &prior1, const BisyncListing &prior2, const SideListing &now1,
                        const SideListing &now2, const SameRule &rule)
{
    QStringList out;
    if (rule.commonHash.isEmpty())
        return out;
    for (auto it = now1.files.constBegin(); it != now1.files.constEnd(); ++it) {
        const auto other = now2.files.constFind(it.key());
        if (other == now2.files.constEnd() || !rule.sizeAndTimeAgree(*it, *other))
            continue;
        if (unchangedSince(prior1, it.key(), *it) && unchangedSince(prior2, it.key(), *other))
            continue;
        out << it.key();
    }
    out.sort();
    return out;
}

RecoveryPlan planRecovery(const BisyncListing &prior1, const BisyncListing &prior2, const SideListing &now1,
                          const SideListing &now2, const SameRule &rule, const QList<InFlightCopy> &inFlight)
{
    RecoveryPlan plan;
    plan.path1 = prior1;
    plan.path2 = prior2;

    // Same on both sides: both records say what each side holds now.
    for (auto it = now1.files.constBegin(); it != now1.files.constEnd(); ++it) {
        const auto other = now2.files.constFind(it.key());
        if (other == now2.files.constEnd() || !rule.same(*it, *other))
            continue;
        // Where a common hash exists, only a hash that was read says "the same".
        if (!rule.commonHash.isEmpty() && (it->hash.isEmpty() || other->hash.isEmpty())
            && !(unchangedSince(prior1, it.key(), *it) && unchangedSince(prior2, it.key(), *other)))
            continue;
        // Lines that still hold are kept as read, with their hashes, which set would replace by
        // "-". They are not counted either, so changed() stays false when nothing needs mending.
        if (unchangedSince(prior1, it.key(), *it) && unchangedSince(prior2, it.key(), *other))
            continue;
        plan.path1.set(it.key(), *it);
        plan.path2.set(it.key(), *other);
        ++plan.madeSame;
    }

    // Gone from both sides: the deletion reached the other side.
    QSet<QString> recorded(prior1.order.cbegin(), prior1.order.cend());
    // A name that only one record holds is included too; remove does nothing on the side that
    // lacks it.
    recorded.unite(QSet<QString>(prior2.order.cbegin(), prior2.order.cend()));
    for (const QString &name : std::as_const(recorded)) {
        // Both listings must be complete here, since a name absent from both is taken as deleted.
        if (now1.files.contains(name) || now2.files.contains(name))
            continue;
        plan.path1.remove(name);
        plan.path2.remove(name);
        ++plan.forgotten;
    }

    // A cut-off copy: its side counts as unchanged, and the side it came from as changed,
    // so that bisync copies the whole one over it again.
    for (const InFlightCopy &copy : inFlight) {
        // Any toPath other than 1 is taken as path 2.
        const SideListing &to = copy.toPath == 1 ? now1 : now2;
        const SideListing &from = copy.toPath == 1 ? now2 : now1;
        BisyncListing &toPrior = copy.toPath == 1 ? plan.path1 : plan.path2;
        BisyncListing &fromPrior = copy.toPath == 1 ? plan.path2 : plan.path1;
        const auto cut = to.files.constFind(copy.name);
        const auto whole = from.files.constFind(copy.name);
        // With one of the two files gone there is nothing to copy over, and a copy that matches
        // its source was finished.
        if (cut == to.files.constEnd() || whole == from.files.constEnd() || rule.same(*cut, *whole))
            continue;
        // A copy named twice in inFlight also stops here the second time, because the first pass
        // over it has brought about this very state.
        if (toPrior.entries.value(copy.name) == FileState{cut->size, cut->modTimeNs, {}}
            && !unchangedSince(fromPrior, copy.name, *whole))
            continue; // already so
        // Example: both records say 100 bytes, path 1 now holds 500 and the copy on path 2 stopped
        // at 200. Path 2's record becomes 200, so that side looks unchanged, while path 1 differs
        // from its 100 and is copied again.
        toPrior.set(copy.name, *cut);
        if (unchangedSince(fromPrior, copy.name, *whole))
            fromPrior.remove(copy.name); // new on its side: bisync copies it over
        plan.cutOff << copy.name;
    }
    return plan;
}

} // namespace vantrel
