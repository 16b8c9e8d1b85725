/*
 * Turns an entry's name, folder flag and MIME type into what the explorer shows for it: a type
 * text, a kind of picture, a colour and the finished icon. Text and picture both start from one
 * extension table; the text falls back to the MIME database, the picture to a plain file. Icons
 * are then found in the resources by name, tinted and cached by kind and size. Menu icons and the
 * view palette depend on the widget or theme instead, so they are built anew at each call.
 */
#include "gui/explorer/explorer_common.h"

#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>
#include <QThread>
#include <QWidget>

namespace vantrel {

QString enumText(MenuAction action)
{
    switch (action) {
    case MenuAction::copy: return QStringLiteral("MenuAction.copy");
    case MenuAction::cut: return QStringLiteral("MenuAction.cut");
    case MenuAction::remove: return QStringLiteral("MenuAction.delete");
    case MenuAction::download: return QStringLiteral("MenuAction.download");
    case MenuAction::info: return QStringLiteral("MenuAction.info");
    case MenuAction::mount: return QStringLiteral("MenuAction.mount");
    case MenuAction::newFolder: return QStringLiteral("MenuAction.newFolder");
    case MenuAction::openInExplorer: return QStringLiteral("MenuAction.openInExplorer");
    case MenuAction::paste: return QStringLiteral("MenuAction.paste");
    case MenuAction::reload: return QStringLiteral("MenuAction.reload");
    case MenuAction::rename: return QStringLiteral("MenuAction.rename");
    case MenuAction::sync: return QStringLiteral("MenuAction.sync");
    case MenuAction::upload: return QStringLiteral("MenuAction.upload");
    }
    return {};
}

namespace {

struct KnownType {
    QString text;
    DisplayIcon icon;
};

// Built on first use and only read afterwards. The keys are lower case and matched as they stand,
// so "ZIP" is not found: its type text then comes from the MIME type and its picture is the plain
// file.
const QHash<QString, KnownType> &knownTypes()
{
    static const QHash<QString, KnownType> table = [] {
        QHash<QString, KnownType> t;
        auto add = [&t](std::initializer_list<const char *> exts, const char *text, DisplayIcon icon) {
            for (const char *e : exts)
                t.insert(QString::fromLatin1(e), {QString::fromLatin1(text), icon});
        };
        add({"zip", "rar", "7z", "dmg"}, "Archive", DisplayIcon::archive);
        add({"exe"}, "Application", DisplayIcon::application);
        add({"txt"}, "Text Document", DisplayIcon::article);
        add({"pdf"}, "PDF Document", DisplayIcon::pdf);
        add({"doc", "docx"}, "Word Document", DisplayIcon::article);
        add({"xls", "xlsx"}, "Excel Document", DisplayIcon::article);
        add({"ppt"}, "PowerPoint Document", DisplayIcon::article);
        add({"jpg", "jpeg", "png", "gif"}, "Image", DisplayIcon::image);
        add({"mp3", "wav", "flac"}, "Audio", DisplayIcon::audio);
        add({"mp4", "avi", "mkv"}, "Video", DisplayIcon::video);
        add({"msi", "pkg"}, "Installer", DisplayIcon::installer);
        return t;
    }();
    return table;
}

// The caches below are process-wide on purpose: what they hold follows from the key
// alone (the system's MIME table, a kind of entry and a size in fixed colours), the
// same for every window, pane and theme, and they are read and filled only on the GUI
// thread (the list's model and delegate).
bool onGuiThread()
{
    // With no application object there is no GUI thread to compare with, so the answer is true.
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The MIME table's first extension of a type, looked up once per type.
QString mimeExtension(const QString &mimeType)
{
    // The cache has no lock; a call from a second thread could corrupt the hash while it grows.
    Q_ASSERT(onGuiThread());
    static QHash<QString, QString> cache;
    const QString key = mimeType.toLower();
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QString ext;
    if (!key.isEmpty()) {
        static const QMimeDatabase db;
        const QMimeType type = db.mimeTypeForName(key);
        if (type.isValid() && !type.suffixes().isEmpty())
            ext = type.suffixes().first().toLower();
    }
    // A type without a known suffix is stored as itself, so a failed lookup is not repeated
    // either. An empty type gives an empty text.
    const QString out = ext.isEmpty() ? key : ext;
    cache.insert(key, out);
    return out;
}

QString iconName(DisplayIcon kind)
{
    switch (kind) {
    case DisplayIcon::up: return QStringLiteral("arrow_up");
    case DisplayIcon::down: return QStringLiteral("arrow_down");
    case DisplayIcon::folder: return QStringLiteral("folder");
    case DisplayIcon::archive: return QStringLiteral("archive");
    case DisplayIcon::application: return QStringLiteral("file_outline");
    case DisplayIcon::article: return QStringLiteral("article");
    case DisplayIcon::pdf: return QStringLiteral("pdf");
    case DisplayIcon::image: return QStringLiteral("image");
    case DisplayIcon::audio: return QStringLiteral("audio");
    case DisplayIcon::video: return QStringLiteral("video");
    case DisplayIcon::installer: return QStringLiteral("apps");
    case DisplayIcon::file: return QStringLiteral("file");
    }
    return QStringLiteral("file");
}

} // namespace

QString getDisplayFileType(const QString &extension, const QString &mimeType)
{
    auto it = knownTypes().constFind(extension);
    if (it != knownTypes().constEnd())
        return it->text;
    return mimeExtension(mimeType);
}

QString displayExtension(const QString &name)
{
    // "a.tar.gz" gives "gz", ".profile" gives "profile", "README" gives "README", and "notes."
    // gives an empty text.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

QString displayTypeText(const FileItem &item)
{
    // This test must come before the folder test, or a ".." entry that is a directory would read
    // "Folder".
    if (item.Name == QLatin1String(".."))
        return {};
    if (item.IsDir)
        return QStringLiteral("Folder");
    return getDisplayFileType(displayExtension(item.Name), item.MimeType);
}

QStringList knownTypeTexts()
{
    // Several extensions share a text, so "Image" is added once for its four. After "Folder" the
    // order is that of the hash, which is not fixed: a caller that needs an order has to sort.
    QStringList out{QStringLiteral("Folder")};
    for (const KnownType &t : knownTypes())
        if (!out.contains(t.text))
            out << t.text;
    return out;
}

DisplayIcon getDisplayIconData(const FileItem &item)
{
    if (item.IsDir) {
        if (item.Name == QLatin1String(".."))
            return DisplayIcon::up;
        if (item.Name == QLatin1String("."))
            return DisplayIcon::down;
        return DisplayIcon::folder;
    }
    const qsizetype dot = item.Name.lastIndexOf(QLatin1Char('.'));
    // Only a name with a dot is looked up here, so a file called just "zip" gets the plain file
    // picture.
    if (dot >= 0) {
        auto it = knownTypes().constFind(item.Name.mid(dot + 1));
        if (it != knownTypes().constEnd())
            return it->icon;
    }
    return DisplayIcon::file;
}

QColor displayIconColor(const FileItem &item)
{
    // The colour follows from the kind alone. getDisplayIcon relies on this, as its cache key
    // holds no colour.
    if (getDisplayIconData(item) == DisplayIcon::folder)
        return QColor(0xFF, 0xC1, 0x07); // a strong yellow
    return QColor(0x9E, 0x9E, 0x9E);     // mid grey
}

QIcon explorerIcon(const QString &name)
{
    // The first directory that has the file wins, so an explorer icon hides one of the same name
    // in the other two. With no match the icon is null, which menuIcon tests for.
    for (const QString &dir : {QStringLiteral(":/icons/explorer/"), QStringLiteral(":/icons/jobs/"), QStringLiteral(":/icons/")}) {
        const QString file = dir + name + QStringLiteral(".svg");
        if (QFile::exists(file))
            return QIcon(file);
    }
    return {};
}

QIcon menuIcon(const QString &nameOrPath, const QWidget *menu)
{
    const QIcon source = nameOrPath.startsWith(QLatin1Char(':')) ? QIcon(nameOrPath) : explorerIcon(nameOrPath);
    if (source.isNull())
        return {};
    // The menu must not be null: its palette gives the colours and its style the size. The colours
    // are baked into the pixmaps, so an icon made before a palette change keeps the old ones.
    const QPalette pal = menu->palette();
    const int size = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
    QIcon icon;
    // One pixmap for ordinary screens and one for doubled resolution, so the icon stays sharp on
    // both.
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(tintedPixmap(source, size, pal.color(QPalette::Active, QPalette::Text), ratio), QIcon::Normal);
        icon.addPixmap(tintedPixmap(source, size, pal.color(QPalette::Active, QPalette::Text), ratio), QIcon::Active);
        icon.addPixmap(tintedPixmap(source, size, pal.color(QPalette::Disabled, QPalette::Text), ratio),
                       QIcon::Disabled);
    }
    return icon;
}

QIcon getDisplayIcon(const FileItem &item, int size)
{
    Q_ASSERT(onGuiThread());
    static QHash<quint64, QIcon> cache; // process-wide: see mimeExtension
    const DisplayIcon kind = getDisplayIconData(item);
    // The kind fills the upper 32 bits and the size the lower ones, so archive (3) at 20 pixels
    // and at 32 get separate entries. Anything else that is to affect the picture must also go
    // into this key.
    const quint64 key = (quint64(kind) << 32) | quint64(size);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QIcon icon;
    const QColor colour = displayIconColor(item);
    icon.addPixmap(tintedPixmap(explorerIcon(iconName(kind)), size, colour, 1.0));
    icon.addPixmap(tintedPixmap(explorerIcon(iconName(kind)), size, colour, 2.0));
    cache.insert(key, icon);
    return icon;
}

void applyViewPalette(QWidget *view)
{
    const AppTheme &t = currentTheme();
    if (!t.isDark()) {
        // An empty palette sets no role of its own, so it also undoes the dark colours that an
        // earlier call left on this view.
        view->setPalette(QPalette()); // the application's own
        return;
    }
    QPalette p = t.palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Button, t.panel.lighter(125));
        p.setColor(g, QPalette::ButtonText, t.onBackground);
        p.setColor(g, QPalette::Window, t.panel);
        p.setColor(g, QPalette::WindowText, t.onBackground);
    }
    // Without a group, setColor writes all three groups, so these edge colours also hold for a
    // disabled view. The loop above leaves the disabled group alone, and its button colour is set
    // separately below.
    p.setColor(QPalette::Light, t.panel.lighter(170));
    p.setColor(QPalette::Midlight, t.panel.lighter(145));
    p.setColor(QPalette::Mid, t.tabFrame);
    p.setColor(QPalette::Dark, t.background);
    p.setColor(QPalette::Disabled, QPalette::Button, t.panel);
    view->setPalette(p);
}

} // namespace vantrel
