#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vantrel {

// One node of the exclude-pattern tree: a group, or a file-name pattern exactly as rclone
// receives it. A group's marks follow its patterns (updateMarks).
struct FilterTreeNode {
    QString title;
    bool isChecked = false;
    bool isCustom = false;        // a pattern the user added under "Others"; only these can go
    bool isIndeterminate = false; // a group with some but not all of its patterns checked
    QList<FilterTreeNode> children;
};

// The six fixed groups of file-name patterns offered to every job (Music, Video, Image,
// Document, Google Docs, Box Docs), with their marks of a new job: the Google Docs and Box
// Docs groups checked, the others not. Built once.
const QList<FilterTreeNode> &defaultFilters();

// The exclude-pattern tree of one editor: the six default groups, then "Others" with the
// user's own patterns of the edited job. Each editor has its own copy, so nothing of an
// earlier editor carries over.
class ExcludePatternTree {
public:
    static constexpr int kGroupCount = 7;
    static inline const QString kOthers = QStringLiteral("Others");

    ExcludePatternTree();

    const QList<FilterTreeNode> &roots() const { return m_roots; }
    const FilterTreeNode &others() const { return m_roots.last(); }
    int othersIndex() const { return int(m_roots.size()) - 1; }
    const FilterTreeNode &node(int group, int child = -1) const;

    // A check-box tap: the node flips, a group's patterns all take its new mark, and the
    // group marks are made again.
    void tap(int group, int child = -1);
    // Appends a pattern under "Others" (trimmed); false for an empty text or one that is
    // already there.
    bool addUserPattern(const QString &text);
    void removeUserPattern(int child);

    // A stored job's lists: its user patterns go under "Others" (each once), then the
    // every node whose text is an enabled pattern is checked, in every group it stands in
    // (texts that name no node drop out).
    void load(const QStringList &userPatterns, const QStringList &enabledPatterns);

    // Each group with patterns: checked when all are, indeterminate when some are.
    void updateMarks();

    // The checked patterns in tree order: the groups' patterns group by group, "Others"
    // last; a text that stands in two places counts twice. Group titles never count.
    QStringList enabledPatterns() const;
    // The titles of all patterns under "Others", checked or not.
    QStringList userPatterns() const;
    int patternCount() const;

private:
    QList<FilterTreeNode> m_roots;
};

} // namespace vantrel
