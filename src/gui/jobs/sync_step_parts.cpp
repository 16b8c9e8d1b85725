/*
 * Holds the small widget builders the job steps share, and the scrolling page they derive from.
 * The builders return widgets without a parent, so the caller has to place them in a layout or
 * otherwise own them. A step's rebuild() asks freshColumn() for an empty column, which swaps out
 * the old content, and then fills it.
 */
#include "gui/jobs/sync_step_parts.h"

#include "gui/jobs/sync_job_steps.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/tinted_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace syncstep {

QLabel *label(const QString &text, int pixelSize, bool bold, QColor colour)
{
    auto *l = new QLabel(text);
    // Plain text keeps markup characters in a name or path from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    QFont f = currentTheme().font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    // An invalid colour means the palette's own text colour stays.
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    return l;
}

QLabel *greyLabel(const QString &text, int pixelSize) { return label(text, pixelSize, false, kGrey400.darker(130)); }

QLineEdit *compactField(const QString &text, int width)
{
    auto *e = new QLineEdit(text);
    e->setFixedWidth(width);
    // A hint for on-screen keyboards; it does not restrict what can be typed.
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

QIcon tinted(const QString &path, int size, const QColor &colour)
{
    return QIcon(tintedPixmap(QIcon(path), size, colour));
}

QToolButton *iconButton(const QString &path, int size, const QColor &colour)
{
    auto *b = new QToolButton;
    b->setAutoRaise(true);
    b->setIcon(tinted(path, size, colour));
    b->setIconSize(QSize(size, size));
    b->setFixedSize(size + 6, size + 6);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QWidget *row(std::initializer_list<QWidget *> widgets, int spacing)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget *x : widgets) {
        // A null entry stands for a stretch, so a trailing nullptr pushes the widgets to the left.
        if (x)
            h->addWidget(x);
        else
            h->addStretch(1);
    }
    return w;
}

BorderFrame::BorderFrame(QWidget *child)
{
    auto *v = new QVBoxLayout(this);
    // The 1-pixel margin keeps the child off the line painted around it.
    v->setContentsMargins(1, 1, 1, 1);
    v->addWidget(child);
}

void BorderFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(kGrey400);
    // drawRect() with a 1-pixel pen reaches one pixel past the width and height, so the rectangle
    // is shrunk to keep the right and bottom lines inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace syncstep

// The state is kept by reference and must outlive the page. The page starts without content:
// rebuild() is pure virtual here, so it has to be called once the derived step exists.
SyncStepPage::SyncStepPage(SyncJobState &state, SyncStepHost host, QWidget *parent)
    : QWidget(parent), m_state(state), m_host(std::move(host)), m_scroll(new QScrollArea)
{
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *box = new CustomContainerInDlg(m_scroll, std::nullopt, 568, QMargins(16, 12, 16, 12));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(box);
}

QVBoxLayout *SyncStepPage::freshColumn()
{
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 8, 0);
    v->setSpacing(10);
    // The previous content goes once control is back in the event loop: a rebuild often
    // runs inside a handler of one of its own buttons.
    if (QWidget *previous = m_scroll->takeWidget())
        previous->deleteLater();
    // setWidget() deletes a widget still in place at once, so the old content must have been taken
    // out before this.
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(0);
    return v;
}

} // namespace vantrel
