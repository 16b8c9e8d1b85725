#pragma once

#include "core/engine/file_item.h"

#include <QWidget>

class QLabel;

namespace vantrel {

// The label that follows the pointer while explorer items are dragged: "Move to" or
// "Copy to" and the folder under the pointer, or "Cannot drop here". It follows the drag
// target and the Ctrl flag by itself.
class DragFeedback : public QWidget {
    Q_OBJECT
public:
    // `dragged`: the item the drag started on (its remote decides copy or move).
    DragFeedback(FileItemPtr dragged, FileItemPtr target, bool ctrlHeld, QWidget *parent = nullptr);

    FileItemPtr dragTarget() const { return m_target; }
    bool isControlKeyPressed() const { return m_ctrl; }
    // What it shows: no target, a move or a copy.
    enum class Shown { cannotDrop, move, copy };
    Shown shown() const;
    QString text() const;

    // The name a drop target goes by: its display name, else its name, else its remote.
    static QString targetName(const FileItemPtr &target);

private:
    void follow();
    void redraw();

    FileItemPtr m_dragged;
    FileItemPtr m_target;
    bool m_ctrl;
    QLabel *m_icon;
    QLabel *m_label;
};

// Runs an in-app drag of `items` from `source` (returns when it ends): our own drag data,
// the feedback beside the pointer, and the Ctrl flag kept current while the drag holds
// the keyboard. `dragged` is the item the drag started on, `folder` the folder it is in.
// When it ends, the drag target tells the drop places (DragTargetNotifier::dragEnded).
Qt::DropAction runExplorerDrag(QWidget *source, const FileItemList &items, const FileItemPtr &dragged,
                               const FileItemPtr &folder);

} // namespace vantrel
