/*
 * Keeps the check marks of a two-level pattern tree in step with the plain text lists a job
 * stores. load turns such lists into marks, tap and the user-pattern methods change the tree, and
 * enabledPatterns and userPatterns read it back as lists. Each change ends in updateMarks, which
 * works out the groups' marks from their patterns. "Others" has to remain the last root, because
 * it is found by that position.
 */
#include "core/jobs/exclude_patterns.h"

#include "core/common/app_log.h"

#include <QSet>

#include <initializer_list>

namespace vantrel {

namespace {

// The group and its patterns get the same mark, so a built group is consistent without a call to
// updateMarks.
FilterTreeNode group(const QString &title, bool checked, std::initializer_list<const char *> patterns)
{
    FilterTreeNode g{.title = title, .isChecked = checked};
    for (const char *p : patterns)
        g.children.append(FilterTreeNode{.title = QString::fromLatin1(p), .isChecked = checked});
    return g;
}

} // namespace

// The order of the groups matters: it gives the indexes that tap and node take, and the order in
// which enabledPatterns lists the texts.
const QList<FilterTreeNode> &defaultFilters()
{
    // Each pattern is sent to rclone as written here; the job runner turns a bare ".ext"
    // into "*.ext" on its way out, since rclone reads ".png" as the one file named so.
    static const QList<FilterTreeNode> groups{
        group(QStringLiteral("Music"), false,
              {"*.aac", "*.aif", "*.aifc", "*.aiff", "*.ape", "*.au", "*.cdda", "*.dff", "*.dsf", "*.eaac",
               "*.flac", "*.kar", "*.l16", "*.m3u", "*.m4a", "*.m4b", "*.m4p", "*.mid", "*.midi", "*.mp1",
               "*.mp2", "*.mp3", "*.mpc", "*.mpga", "*.ogg", "*.pcm", "*.pls", "*.ra", "*.ram", "*.snd",
               "*.tta", "*.wav", "*.wma"}),
        group(QStringLiteral("Video"), false,
              {"*.3g2", "*.3gp", "*.aaf", "*.amr", "*.ani", "*.asf", "*.asx", "*.avi", "*.dat", "*.dif",
               "*.divx", "*.dv", "*.dvr-ms", "*.f4v", "*.flv", "*.ifo", "*.m1v", "*.m2t", "*.m2ts", "*.m2v",
               "*.m4u", "*.m4v", "*.mkv", "*.mov", "*.movie", "*.mp4", "*.mpe", "*.mpeg", "*.mpeg1",
               "*.mpeg2", "*.mpeg4", "*.mpg", "*.mts", "*.mxf", "*.mxu", "*.ogm", "*.ogv", "*.qt", "*.qtx",
               "*.rec", "*.rm", "*.rmvb", "*.swf", "*.tp", "*.trp", "*.ts", "*.vob", "*.webm", "*.wmv",
               "*.wmv9", "*.wmx", "*.xvid"}),
        group(QStringLiteral("Image"), false,
              {"*.3fr", "*.ari", "*.arw", "*.bay", "*.bmp", "*.cap", "*.cgm", "*.cr2", "*.crw", "*.dcr",
               "*.dcs", "*.dng", "*.drf", "*.elp", "*.erf", "*.fff", "*.gif", "*.ico", "*.ief", "*.iiq",
               "*.ilbm", "*.jp2", "*.jpe", "*.jpeg", "*.jpg", "*.k25", "*.kdc", "*.lbm", "*.mac", "*.mef",
               "*.mng", "*.mos", ".mrw", ".nef", ".nrw", ".obm", ".orf", ".pbm", ".pct", ".pcx", ".pef",
               ".pgm", ".pic", ".pict", ".png", ".pnm", ".pnt", ".pntg", ".ppm", ".psd", ".ptx", ".pxn",
               ".qti", ".qtif", ".r3d", ".raf", ".ras", ".raw", ".rgb", ".rw2", ".sr2", ".srf", ".srw",
               ".svg", ".tga", ".tif", ".tiff", ".ufo", ".wbmp", ".x3f", ".xpm", ".xwd"}),
        group(QStringLiteral("Document"), false,
              {".doc", ".docx", ".epub", ".htm", ".html", ".key", ".mobi", ".numbers", ".ods", ".odt",
               ".pages", ".pdf", ".pps", ".ppsx", ".ppt", ".pptx", ".prc", ".txt", ".xls", ".xlsx"}),
        group(QStringLiteral("Google Docs"), true,
              {".gdoc", ".gdraw", ".gjam", ".gform", ".gscript", ".gsheet", ".gslides", ".gtable"}),
        group(QStringLiteral("Box Docs"), true,
              {".boxnote", ".webdoc"}),
    };
    return groups;
}

// The member is a copy of the shared default list. QList separates the two on the first write, so
// marks set in one tree do not reach the defaults or another tree.
ExcludePatternTree::ExcludePatternTree() : m_roots(defaultFilters())
{
    m_roots.append(FilterTreeNode{.title = kOthers});
}

// A negative child means the group itself. Unlike tap, this does not check the indexes, so they
// must be in range.
const FilterTreeNode &ExcludePatternTree::node(int group, int child) const
{
    const FilterTreeNode &g = m_roots.at(group);
    return child < 0 ? g : g.children.at(child);
}

void ExcludePatternTree::tap(int group, int child)
{
    if (group < 0 || group >= m_roots.size())
        return;
    FilterTreeNode &g = m_roots[group];
    if (child >= 0) {
        if (child >= g.children.size())
            return;
        g.children[child].isChecked = !g.children[child].isChecked;
    } else {
        // A partly checked group has isChecked false, so a tap checks all of it: with 2 of 8
        // patterns checked, the first tap gives 8 and the next gives 0.
        g.isChecked = !g.isChecked;
        for (FilterTreeNode &c : g.children)
            c.isChecked = g.isChecked;
    }
    updateMarks();
}

// Compares with the patterns under "Others" only, and by exact case, so a text equal to a default
// pattern is accepted.
bool ExcludePatternTree::addUserPattern(const QString &text)
{
    const QString t = text.trimmed();
    FilterTreeNode &others = m_roots.last();
    if (t.isEmpty())
        return false;
    for (const FilterTreeNode &c : others.children)
        if (c.title == t)
            return false;
    // The new pattern starts unchecked, so a fully checked "Others" becomes indeterminate.
    others.children.append(FilterTreeNode{.title = t, .isCustom = true});
    updateMarks();
    return true;
}

void ExcludePatternTree::removeUserPattern(int child)
{
    FilterTreeNode &others = m_roots.last();
    if (child < 0 || child >= others.children.size() || !others.children[child].isCustom)
        return;
    others.children.removeAt(child);
    // An emptied group keeps no mark of patterns that are gone.
    if (others.children.isEmpty())
        others.isChecked = others.isIndeterminate = false;
    // Removal can change the group's mark: when one of two patterns is checked and the other is
    // removed, the group becomes checked.
    updateMarks();
}

// User patterns are added to those already there, but the marks are set anew from enabledPatterns
// alone. Google Docs patterns, checked in a new tree, lose their marks unless the list names them.
void ExcludePatternTree::load(const QStringList &userPatterns, const QStringList &enabledPatterns)
{
    FilterTreeNode &others = m_roots.last();
    for (const QString &p : userPatterns) {
        bool there = false;
        for (const FilterTreeNode &c : others.children)
            there = there || c.title == p;
        if (!there)
            others.children.append(FilterTreeNode{.title = p, .isCustom = true});
    }
    // Every node of an enabled text is checked: a user pattern equal to a default one is
    // checked in both places.
    const QSet<QString> enabled(enabledPatterns.begin(), enabledPatterns.end());
    for (FilterTreeNode &g : m_roots) {
        // Needed for an empty "Others", whose old marks updateMarks would leave standing.
        g.isChecked = g.isIndeterminate = false;
        for (FilterTreeNode &c : g.children)
            c.isChecked = enabled.contains(c.title);
    }
    updateMarks();
}

void ExcludePatternTree::updateMarks()
{
    for (FilterTreeNode &g : m_roots) {
        // Without this an empty group would count as checked, since 0 checked equals 0 patterns.
        if (g.children.isEmpty())
            continue;
        int checked = 0;
        for (const FilterTreeNode &c : g.children)
            checked += c.isChecked ? 1 : 0;
        // Set before the next line, which reads it. With 3 of 8 checked the group is
        // indeterminate, and with 8 of 8 it is checked and no longer indeterminate.
        g.isChecked = checked == g.children.size();
        g.isIndeterminate = checked > 0 && !g.isChecked;
    }
}

// A text listed twice does no harm on the way back, since load puts the list into a set.
QStringList ExcludePatternTree::enabledPatterns() const
{
    QStringList out;
    for (const FilterTreeNode &g : m_roots)
        for (const FilterTreeNode &c : g.children)
            if (c.isChecked)
                out << c.title;
    appLogDebug(QStringLiteral("checkedRules: ") + out.join(QStringLiteral(", ")));
    return out;
}

// Includes unchecked patterns, so that load can restore them; enabledPatterns alone would lose
// them.
QStringList ExcludePatternTree::userPatterns() const
{
    QStringList out;
    for (const FilterTreeNode &c : others().children)
        out << c.title;
    return out;
}

int ExcludePatternTree::patternCount() const
{
    int n = 0;
    for (const FilterTreeNode &g : m_roots)
        n += int(g.children.size());
    return n;
}

} // namespace vantrel
