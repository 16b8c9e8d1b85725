/*
 * Works out where a copied file lands: both paths are brought to one normal form, the file's own
 * root is cut off as a whole leading part, and the folder that remains is joined to the other
 * root.
 */
#include "core/compare/compare_paths.h"

#include <QStringList>

namespace vantrel {

QString normalisedComparePath(const QString &path)
{
    QString out = path;
    // Backslashes count as separators too, so "docs\a\" ends as "docs/a".
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = out.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

std::optional<QString> pathBelowRoot(const QString &path, const QString &root)
{
    const QString p = normalisedComparePath(path);
    const QString r = normalisedComparePath(root);
    if (r.isEmpty())
        return p;
    if (p == r)
        return QString();
    // The size test comes first because at() needs a valid index; ("docs/a", "docs") finds the "/"
    // at 4 and returns the part from 5.
    if (p.size() > r.size() && p.startsWith(r) && p.at(r.size()) == QLatin1Char('/'))
        return p.mid(r.size() + 1);
    return std::nullopt;
}

std::optional<QString> copyDestinationFolder(const QString &filePath, const QString &ownRoot,
                                             const QString &otherRoot)
{
    const std::optional<QString> relative = pathBelowRoot(filePath, ownRoot);
    if (!relative || relative->isEmpty())
        return std::nullopt; // not under the root, or the root itself (no file name)
    const qsizetype slash = relative->lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relative->left(slash);
    const QString other = normalisedComparePath(otherRoot);
    if (other.isEmpty())
        return folder;
    return folder.isEmpty() ? other : other + QLatin1Char('/') + folder;
}

} // namespace vantrel
