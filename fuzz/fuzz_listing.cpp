// An operations/list answer read by both listing readers: the fast one (simdjson, in
// place when the answer has spare room after its end, copied otherwise) and the one over
// QJsonDocument and FileItem::fromJson. Whatever both accept they must read alike.
// An input that starts with "L" is one entry text repeated into an answer large enough
// for the fast reader to make its entries in slices on several threads; each of them must
// read as the entry alone.
#include "fuzz/fuzz_support.h"

#include "core/explorer/folder_listing.h"

using namespace vantrel;

namespace {

constexpr int kLargeCount = 8200; // above the count from which the entries are made in slices

bool sameItem(const FileItem &a, const FileItem &b)
{
    return a.ID == b.ID && a.IsDir == b.IsDir && a.MimeType == b.MimeType && a.ModTime == b.ModTime
        && a.Name == b.Name && a.Path == b.Path && a.Size == b.Size && a.Remote == b.Remote && a.Dirty == b.Dirty
        && a.DisplayName == b.DisplayName && a.Parent == b.Parent;
}

QString describe(const ParsedListing &p)
{
    return QStringLiteral("%1 items, error '%2'").arg(p.items.size()).arg(p.error);
}

void compare(const ParsedListing &fast, const ParsedListing &qt, const char *what)
{
    // Texts that are not UTF-8 and numbers beyond a double are refused by one parser and
    // not by the other: only the answers both read as JSON are compared entry by entry.
    if (fast.error.isEmpty() != qt.error.isEmpty())
        return;
    if (!fast.error.isEmpty())
        return;
    fuzz::check(fast.items.size() == qt.items.size(), what, describe(fast) + QStringLiteral(" / ") + describe(qt));
    for (qsizetype i = 0; i < fast.items.size(); ++i)
        if (!sameItem(*fast.items[i], *qt.items[i]))
            fuzz::fail(what, fast.items[i]->toString() + QStringLiteral(" / ") + qt.items[i]->toString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FileItemPtr folder = FileItem::makeRoot(QStringLiteral("remote:"), QStringLiteral("/"));
    QByteArray answer;
    const bool large = size > 0 && data[0] == 'L';
    if (large) {
        if (size > 200)
            return 0;
        const QByteArray entry = fuzz::bytes(data + 1, size - 1);
        answer.reserve(16 + kLargeCount * (entry.size() + 1));
        answer += "{\"list\":[";
        for (int i = 0; i < kLargeCount; ++i) {
            if (i)
                answer += ',';
            answer += entry;
        }
        answer += "]}";
    } else {
        answer = fuzz::bytes(data, size);
    }
    // Exactly as long as its content (the fast reader copies it into a padded buffer)...
    QByteArray exact(answer.constData(), answer.size());
    exact.squeeze();
    // ...and with room after the end, as the rc client leaves it (read in place).
    QByteArray padded;
    padded.reserve(answer.size() + 128);
    padded.append(answer);

    // A large answer repeats one entry: made in slices, every item must read as that entry
    // read alone (and the readers were compared on the single entry above).
    if (large) {
        const QByteArray entry = fuzz::bytes(data + 1, size - 1);
        const ParsedListing one = parseListing("{\"list\":[" + entry + "]}", folder, ListingReader::fastest);
        const ParsedListing all = parseListing(exact, folder, ListingReader::fastest);
        fuzz::check(one.error.isEmpty() == all.error.isEmpty(), "a large answer fails as its entry does",
                    describe(one) + QStringLiteral(" / ") + describe(all));
        fuzz::check(!all.error.isEmpty() || all.items.size() == kLargeCount, "a large answer keeps every entry",
                    describe(all));
        for (const FileItemPtr &item : all.items)
            if (!item || item->Parent != folder || !sameItem(*item, *one.items.first()))
                fuzz::fail("every slice reads the entry alike", item ? item->toString() : QString());
        return 0;
    }
    const ParsedListing qt = parseListing(exact, folder, ListingReader::qtJson);
    const ParsedListing fast = parseListing(exact, folder, ListingReader::fastest);
    const ParsedListing inPlace = parseListing(padded, folder, ListingReader::fastest);
    for (const ParsedListing *p : {&qt, &fast, &inPlace}) {
        fuzz::check(p->error.isEmpty() || p->items.isEmpty(), "a failed listing has no items", describe(*p));
        for (const FileItemPtr &item : p->items)
            fuzz::check(item && item->Parent == folder && item->ID, "every entry belongs to the folder");
    }
    fuzz::check(fast.error == inPlace.error && fast.items.size() == inPlace.items.size(),
                "the fast reader reads alike in place and copied", describe(fast) + QStringLiteral(" / ") + describe(inPlace));
    compare(fast, qt, "both readers read an answer alike");
    return 0;
}
