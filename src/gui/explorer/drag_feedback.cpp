/*
 * Shows a small label beside the pointer during a drag, saying whether a drop would move, copy or
 * do nothing, and runs the drag itself. The drop target and the Ctrl state live in two shared
 * providers: runExplorerDrag() polls the keyboard and writes Ctrl there, and the label listens to
 * both and redraws when either differs from what it shows. The label exists only for the length of
 * one drag.
 */
#include "gui/explorer/drag_feedback.h"

#include "core/explorer/drag_target.h"
#include "core/shell/key_state.h"
#include "gui/explorer/file_item_mime.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"

#include <QCursor>
#include <QDrag>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace vantrel {

DragFeedback::DragFeedback(FileItemPtr dragged, FileItemPtr target, bool ctrlHeld, QWidget *parent)
    : QWidget(parent), m_dragged(std::move(dragged)), m_target(std::move(target)), m_ctrl(ctrlHeld),
      m_icon(new QLabel), m_label(new QLabel)
{
    setObjectName(QStringLiteral("dragFeedback"));
    // Without this a QWidget subclass does not paint the background and border of its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(6);
    // A name that contains markup is shown letter by letter.
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    connect(&dragTargetProvider(), &Notifier::changed, this, &DragFeedback::follow);
    connect(&ctrlKeyDownProvider(), &Notifier::changed, this, &DragFeedback::follow);
    connect(&ThemeController::instance(), &ThemeController::changed, this, &DragFeedback::redraw);
    redraw();
}

// Takes the display name, or the name where none is set, and the remote if that text is empty. The
// target must not be null; text() asks only after shown() has ruled that out.
QString DragFeedback::targetName(const FileItemPtr &target)
{
    const QString name = target->DisplayName.value_or(target->Name);
    if (!name.isEmpty())
        return name;
    return target->Remote.value_or(target->Name);
}

DragFeedback::Shown DragFeedback::shown() const
{
    if (!m_target)
        return Shown::cannotDrop;
    const bool sameRemote = m_dragged && m_dragged->Remote == m_target->Remote;
    // Within one remote the default is to move, between two it is to copy, and Ctrl turns either
    // round. Same remote without Ctrl: true != false, move; with Ctrl: true != true is false,
    // copy. An unknown dragged item counts as another remote.
    return sameRemote != m_ctrl ? Shown::move : Shown::copy;
}

QString DragFeedback::text() const
{
    switch (shown()) {
    case Shown::cannotDrop: return l10n().cannotDropHere();
    case Shown::move: return l10n().moveToTarget(targetName(m_target));
    case Shown::copy: return l10n().copyToTarget(targetName(m_target));
    }
    return {};
}

void DragFeedback::follow()
{
    const FileItemPtr target = dragTargetProvider().value();
    const bool ctrl = ctrlKeyDownProvider().value();
    // Both providers call this, so a notice that changes nothing is not drawn.
    if (target == m_target && ctrl == m_ctrl)
        return;
    m_target = target;
    m_ctrl = ctrl;
    redraw();
}

void DragFeedback::redraw()
{
    const AppTheme &t = currentTheme();
    QString icon;
    QColor colour = t.onDialogBox;
    switch (shown()) {
    case Shown::cannotDrop:
        icon = QStringLiteral(":/icons/jobs/cancel.svg");
        colour = t.error;
        break;
    case Shown::move: icon = QStringLiteral(":/icons/jobs/arrow_right.svg"); break;
    case Shown::copy: icon = QStringLiteral(":/icons/ribbon/add.svg"); break;
    }
    m_icon->setPixmap(tintedPixmap(QIcon(icon), 18, colour, devicePixelRatioF()));
    m_label->setText(text());
    setStyleSheet(QStringLiteral("#dragFeedback{background:%1;border:1px solid %2;border-radius:6px;}"
                                 "QLabel{color:%3;background:transparent;}")
                      .arg(t.dialogBox.name(), t.divider.name(), t.onDialogBox.name()));
    // The new text may be longer or shorter, and no parent layout resizes this window.
    adjustSize();
}

Qt::DropAction runExplorerDrag(QWidget *source, const FileItemList &items, const FileItemPtr &dragged,
                               const FileItemPtr &folder)
{
    if (!source || items.isEmpty())
        return Qt::IgnoreAction;
    auto *drag = new QDrag(source);
    drag->setMimeData(makeFileItemsMime(items));
    // One clear pixel hides the usual drag picture, as the label takes its place.
    QPixmap none(1, 1);
    none.fill(Qt::transparent);
    drag->setPixmap(none);

    // The feedback is a window of its own beside the pointer, transparent to input so it
    // never stands between the pointer and a drop place.
    QPointer<DragFeedback> feedback = new DragFeedback(dragged, folder, isCtrlKeyDown());
    feedback->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                             | Qt::WindowDoesNotAcceptFocus);
    feedback->setAttribute(Qt::WA_ShowWithoutActivating);
    dragTargetProvider().clear();
    QTimer follow;
    follow.setInterval(30);
    auto track = [feedback] {
        // A running drag takes the keyboard, so the key handler sees no Ctrl: read it here.
        const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
        // Written only on a difference, so listeners are not called every 30 ms.
        if (ctrl != ctrlKeyDownProvider().value())
            ctrlKeyDownProvider().setValue(ctrl);
        if (feedback) {
            // Moved before it is first shown, so it never appears away from the pointer.
            feedback->move(QCursor::pos() + QPoint(16, 16));
            if (!feedback->isVisible())
                feedback->show();
        }
    };
    QObject::connect(&follow, &QTimer::timeout, track);
    follow.start();
    // The first update comes now instead of after the first 30 ms.
    track();
    // Returns only when the drag is over; until then the timer keeps the label and the Ctrl state
    // up to date.
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    follow.stop();
    // The pointer is null if the label is already gone, and deleting null does nothing.
    delete feedback.data();
    dragTargetProvider().endDrag();
    // Ctrl may have been pressed or let go since the last tick, so the shared state is set once
    // more.
    const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    if (ctrl != ctrlKeyDownProvider().value())
        ctrlKeyDownProvider().setValue(ctrl);
    return action;
}

} // namespace vantrel
