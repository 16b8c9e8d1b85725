/*
 * Converts listing entries between JSON and shared FileItem objects, and makes the items that no
 * listing supplies: folders, tab roots and the error item. Reading collects problems in one reader
 * and judges them at the end, so callers get a complete item or nullptr. Reading, writing and the
 * text form all follow Parent recursively.
 */
#include "core/engine/file_item.h"

#include "core/engine/json_read.h"
#include "core/engine/record_text.h"

namespace vantrel {

namespace {
// Each call makes a new object, and items are compared by identity, so code must test against
// kErrorFileItem and not against another item built like it.
FileItemPtr makeErrorItem()
{
    auto item = std::make_shared<FileItem>();
    item->Name = QStringLiteral("Error");
    item->IsDir = false;
    item->Size = -1;
    item->Dirty = false;
    return item;
}

QJsonValue optionalValue(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
} // namespace

const FileItemPtr kErrorFileItem = makeErrorItem();

FileItemPtr FileItem::fromJson(const QJsonObject &json, QString *error)
{
    jsonread::Reader r(json, "FileItem");
    auto item = std::make_shared<FileItem>();
    item->ID = r.optText("ID");
    item->IsDir = r.boolean("IsDir");
    item->MimeType = r.text("MimeType");
    item->ModTime = r.text("ModTime");
    item->Name = r.text("Name");
    item->Path = r.text("Path");
    item->Size = r.integer("Size");
    item->Remote = r.optText("Remote");
    if (const auto parent = r.raw("Parent")) {
        if (!parent->isObject()) {
            r.fail(QStringLiteral("Parent has the wrong type"));
        } else {
            QString parentError;
            // The nested message is kept apart and prefixed on the way up: a fault two levels down
            // reads "Parent: Parent: ...".
            item->Parent = fromJson(parent->toObject(), &parentError);
            if (!item->Parent)
                r.fail(QStringLiteral("Parent: ") + parentError);
        }
    }
    item->Dirty = r.optBool("Dirty");
    item->DisplayName = r.optText("DisplayName");
    // Checked once after all keys; a partly filled item is dropped here.
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return nullptr;
    }
    return item;
}

OrderedJson FileItem::toJson() const
{
    OrderedJson o;
    o.add(QStringLiteral("ID"), optionalValue(ID));
    o.add(QStringLiteral("IsDir"), IsDir);
    o.add(QStringLiteral("MimeType"), MimeType);
    o.add(QStringLiteral("ModTime"), ModTime);
    o.add(QStringLiteral("Name"), Name);
    o.add(QStringLiteral("Path"), Path);
    o.add(QStringLiteral("Size"), Size);
    o.add(QStringLiteral("Remote"), optionalValue(Remote));
    // Recurses to the topmost parent, so a chain that led back to this item would never end.
    if (Parent)
        o.add(QStringLiteral("Parent"), Parent->toJson());
    else
        o.add(QStringLiteral("Parent"), QJsonValue());
    o.add(QStringLiteral("Dirty"), Dirty ? QJsonValue(*Dirty) : QJsonValue());
    o.add(QStringLiteral("DisplayName"), optionalValue(DisplayName));
    return o;
}

QString FileItem::toString() const
{
    return RecordText("FileItem")
        .add("ID", ID)
        .add("IsDir", IsDir)
        .add("MimeType", MimeType)
        .add("ModTime", ModTime)
        .add("Name", Name)
        .add("Path", Path)
        .add("Size", Size)
        .add("Remote", Remote)
        .addText("Parent", Parent ? Parent->toString() : QStringLiteral("null"))
        .add("Dirty", Dirty)
        .add("DisplayName", DisplayName)
        .toString();
}

FileItemPtr FileItem::makeFolder(std::optional<QString> remote, QString path, QString name)
{
    auto item = std::make_shared<FileItem>();
    // Present but empty, unlike none: toJson writes it as a text and not as null.
    item->ID = QString();
    item->IsDir = true;
    item->Size = -1;
    item->Name = std::move(name);
    item->Path = std::move(path);
    item->Remote = std::move(remote);
    return item;
}

// Remote is always set here, even for an empty text, whereas makeFolder also accepts none.
FileItemPtr FileItem::makeRoot(const QString &remote, const QString &name) { return makeFolder(remote, QString(), name); }

} // namespace vantrel
