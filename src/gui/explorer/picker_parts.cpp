/*
 * Small parts shared by picker dialogs: a widget that runs a callback on a left click, and
 * factories for the close button, title row and labels. The title row and labels start without a
 * parent, so the caller has to hand them to a layout or dialog.
 */
#include "gui/explorer/picker_parts.h"

#include "gui/style/theme.h"
#include "gui/widgets/dialog_title_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace vantrel {

Tappable::Tappable(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
}

void Tappable::setFill(const QColor &c)
{
    m_fill = c;
    update();
}

void Tappable::paintEvent(QPaintEvent *)
{
    if (!m_fill.isValid())
        return;
    QPainter p(this);
    p.fillRect(rect(), m_fill);
}

// Accepting the press keeps it from passing to the parent and makes this widget the one that
// receives the release.
void Tappable::mousePressEvent(QMouseEvent *e) { e->accept(); }

void Tappable::mouseReleaseEvent(QMouseEvent *e)
{
    // The release must still be inside the widget, so dragging off before letting go abandons the
    // tap; an empty callback is skipped.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
        m_onTap();
}

QToolButton *makePickerCloseButton()
{
    return dialogCloseButton(QStringLiteral("pickerClose"));
}

QWidget *makePickerTitleRow(QLabel *title, QToolButton *close)
{
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(title, 1);
    l->addWidget(close, 0, Qt::AlignTop);
    return row;
}

QLabel *makePickerLabel(const LocalizedText &text, int pixelSize)
{
    auto *label = new QLabel;
    applyTexts(label, [label, text] { label->setText(text()); });
    QFont f = currentTheme().font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    followOnSecondaryText(label);
    return label;
}

} // namespace vantrel
