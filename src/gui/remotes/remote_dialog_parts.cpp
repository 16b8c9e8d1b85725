/*
 * Draws the small icons and remote pictures used in the remote dialogs, and covers a window while
 * work runs. The vector icons and the question mark hand a painting callback to one helper, which
 * renders at double resolution. Colours come from the theme at the moment of the call, so a
 * finished icon keeps its old colour after a theme change. The busy layer is a child of the window
 * it covers and follows its size through an event filter.
 */
#include "gui/remotes/remote_dialog_parts.h"

#include "core/engine/fetch_remote_list.h"
#include "gui/style/theme.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/remote_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>

namespace vantrel {

namespace {

// `draw` paints in units from 0 to `size`, and the scale maps them onto twice as many pixels. For
// size 16 the pixmap is 32 by 32, and the ratio of 2 set at the end makes it show as 16 again.
template <typename Draw>
QPixmap drawn(int size, Draw draw)
{
    QPixmap pm(size * 2, size * 2);
    // A new pixmap has undefined contents, so it is cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    draw(p, qreal(size));
    p.end();
    pm.setDevicePixelRatio(2);
    return pm;
}

} // namespace

void colourText(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

QIcon searchIcon()
{
    return QIcon(drawn(16, [](QPainter &p, qreal s) {
        p.setPen(QPen(currentTheme().mutedText, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5));
        p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.85, s * 0.85));
    }));
}

QIcon eyeIcon(bool shown)
{
    return QIcon(drawn(16, [shown](QPainter &p, qreal s) {
        p.setPen(QPen(currentTheme().mutedText, 1.4, Qt::SolidLine, Qt::RoundCap));
        QPainterPath eye;
        eye.moveTo(s * 0.08, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.1, s * 0.92, s * 0.5);
        eye.quadTo(s * 0.5, s * 0.9, s * 0.08, s * 0.5);
        p.drawPath(eye);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
        if (!shown)
            p.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
    }));
}

QPixmap unknownIconPixmap(int size)
{
    return drawn(size, [](QPainter &p, qreal s) {
        p.setPen(currentTheme().hint);
        QFont f = p.font();
        // Two pixels less than the box, but at least 1, because a font refuses a pixel size of
        // zero: 16 gives 14, 2 gives 1.
        f.setPixelSize(qMax(1, int(s) - 2));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
    });
}

QPixmap remoteIconPixmap(const RemoteItem &item, int size)
{
    const QImage image = remoteIconImage(item, size * 2);
    if (image.isNull())
        return unknownIconPixmap(size);
    QPixmap pm = QPixmap::fromImage(image);
    pm.setDevicePixelRatio(2);
    return pm;
}

BusyLayer::BusyLayer(QWidget *window, std::function<void()> onCancel) : QWidget(window)
{
    setObjectName(QStringLiteral("busyLayer"));
    auto *progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("busyProgress"));
    // Equal ends of the range put the bar into its busy state, without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(80, 8);
    m_cancel = new QToolButton(this);
    m_cancel->setObjectName(QStringLiteral("busyCancel"));
    m_cancel->setFixedSize(13, 13);
    m_cancel->setStyleSheet(QStringLiteral("QToolButton{background:#9E9E9E;border-radius:6px;color:white;"
                                           "font-size:9px;border:none;}"));
    m_cancel->setText(QStringLiteral("✕"));
    // `onCancel` may be empty; `cancelled` is emitted either way, after the callback.
    connect(m_cancel, &QToolButton::clicked, this, [this, onCancel = std::move(onCancel)] {
        if (onCancel)
            onCancel();
        Q_EMIT cancelled();
    });
    // A child is not resized along with its parent, so the window's resizes are watched from here
    // on.
    window->installEventFilter(this);
    place();
    show();
    raise();
    progress->move(width() / 2 - 40, height() / 2 - 4);
}

void BusyLayer::place()
{
    if (QWidget *w = parentWidget()) {
        setGeometry(w->rect());
        if (auto *progress = findChild<QProgressBar *>())
            progress->move(width() / 2 - 40, height() / 2 - 4);
        // In a window of 400 by 300 the bar lands at (160, 146) and the button at (230, 107),
        // above and right of the middle.
        m_cancel->move(width() / 2 + 30, height() / 2 - 30 - 13);
    }
}

bool BusyLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

// By default a widget ignores a press and it travels on to the parent; accepting it ends that
// here.
void BusyLayer::mousePressEvent(QMouseEvent *e) { e->accept(); }

void BusyLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}

} // namespace vantrel
