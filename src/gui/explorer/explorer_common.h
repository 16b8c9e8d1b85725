#pragma once

#include "core/engine/file_item.h"

#include <QColor>
#include <QIcon>
#include <QString>

class QWidget;

namespace vantrel {

// The entries of the explorer's context menus.
enum class MenuAction { copy, cut, remove, download, info, mount, newFolder, openInExplorer, paste, reload, rename, sync,
                        upload };
QString enumText(MenuAction action); // "MenuAction.copy" ("MenuAction.delete" for remove)

// The kinds of picture an entry is shown with.
enum class DisplayIcon { up, down, folder, archive, application, article, pdf, image, audio, video, installer, file };

// The type text of a file: by its (case-sensitive) extension, else the first extension
// the system's MIME table gives for the MIME type, else the lower-cased MIME type.
QString getDisplayFileType(const QString &extension, const QString &mimeType);
// The extension as the list reads it: the text after the last "." (the whole name
// when it has none).
QString displayExtension(const QString &name);
// The Type column's text of an entry: empty for "..", "Folder" for a folder.
QString displayTypeText(const FileItem &item);
// Every type text the known extensions give, and that of a folder.
QStringList knownTypeTexts();

DisplayIcon getDisplayIconData(const FileItem &item);
// The icon's colour: folders (not "." or "..") strong yellow, the rest mid grey.
QColor displayIconColor(const FileItem &item);
// The entry's picture in its colour, at `size` logical pixels (cached per kind).
QIcon getDisplayIcon(const FileItem &item, int size = 20);
// An explorer icon by name (":/icons/explorer/<name>.svg", or the jobs area's set).
QIcon explorerIcon(const QString &name);
// An explorer icon (or an icon file's path, ":/...svg") drawn in the text colour of the
// menu that shows it, so that it reads on the dark theme's menus as on the light ones;
// greyed as the menu's disabled text when its entry is disabled.
QIcon menuIcon(const QString &nameOrPath, const QWidget *menu);

// Gives a list or tree of the explorer the theme's colours for what the style draws
// itself (header sections, scroll bars, the corner between them): the application's
// button colours are light in both themes, which glares in a dark one.
void applyViewPalette(QWidget *view);

} // namespace vantrel
