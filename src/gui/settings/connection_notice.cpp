/*
 * Gives feedback on connection work: a turning arc, a notice that slides over the top of a window,
 * and two dialogs, one for waiting and one for a failed test. The notice runs itself: its
 * constructor starts the slide in and the stay timer, and dismiss(), reached from that timer or a
 * click, reuses the same animation to slide out. m_leaving tells the two slides apart, so that the
 * end of the second one closes and deletes the widget. The dialog functions build their content
 * and return the overlay that closes it.
 */
#include "gui/settings/connection_notice.h"

#include "gui/style/catalogue.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "core/usage/usage_data_collector.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace vantrel {

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busyIndicator"));
    setFixedSize(sizeHint());
    // Steps of 12 degrees at 33 ms take 30 ticks, about one second, for a full turn; the modulo
    // keeps m_angle between 0 and 348.
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(currentTheme().primary, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The inset of 4 leaves room for the pen, which reaches 2 pixels to either side of the arc.
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the negated angle turns the
    // arc clockwise and a span of 270 degrees leaves a quarter open.
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

// The timer runs only while the arc is shown; m_angle is kept, so the arc goes on from where it
// stopped.
void BusyIndicator::showEvent(QShowEvent *) { m_timer.start(); }
void BusyIndicator::hideEvent(QHideEvent *) { m_timer.stop(); }

ConnectionNotice::ConnectionNotice(QWidget *window, const QString &title, const QString &message)
    : QWidget(window), m_title(new QLabel(title)), m_message(new QLabel(message)),
      m_slide(new QPropertyAnimation(this, "pos", this))
{
    setObjectName(QStringLiteral("connectionNotice"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::PointingHandCursor);
    // Black on white whatever the theme, like a card laid over the window.
    for (QLabel *l : {m_title, m_message}) {
        l->setWordWrap(true);
        // Plain text shows characters such as "<" as they are instead of reading them as markup.
        l->setTextFormat(Qt::PlainText);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(p);
    }
    m_title->setFont(currentTheme().font(16, 800));
    m_message->setFont(currentTheme().font(14, 300));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(4);
    v->addWidget(m_title);
    v->addWidget(m_message);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    // With 3000 ms here and 1000 ms for a slide, an undisturbed notice rests for about 2 seconds
    // and is gone after about 4.
    m_stay.setSingleShot(true);
    m_stay.setInterval(kShown);
    connect(&m_stay, &QTimer::timeout, this, &ConnectionNotice::dismiss);
    window->installEventFilter(this);
    // The height depends on the width and the hidden start position on the height, so place()
    // comes first: a notice 80 high starts at y = -90 and slides down to 10.
    place();
    move(x(), -height() - kSideMargin);
    show();
    raise();
    m_slide->setDuration(int(kSlide.count()));
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(pos());
    m_slide->setEndValue(QPoint(x(), restingTop()));
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (m_leaving)
            close();
    });
    m_slide->start();
    m_stay.start(); // counted from the start of the slide
}

QString ConnectionNotice::title() const { return m_title->text(); }
QString ConnectionNotice::message() const { return m_message->text(); }

// Fits the notice to the window's width and lets the wrapped text decide the height: a window 800
// wide gives 780. The y is left alone, so a resize during a slide does not make the notice jump
// vertically.
void ConnectionNotice::place()
{
    const QWidget *w = parentWidget();
    const int width = std::max(120, w->width() - 2 * kSideMargin);
    resize(width, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height());
    move(kSideMargin, y());
}

void ConnectionNotice::dismiss()
{
    // A second click, or one during the slide out, must not restart the animation.
    if (m_leaving)
        return;
    m_leaving = true;
    m_stay.stop();
    // stop() does not emit finished, so cutting the slide in short closes nothing yet. The new
    // slide starts from the current position, wherever the first one had got to.
    m_slide->stop();
    m_slide->setEasingCurve(QEasingCurve::InCubic);
    m_slide->setStartValue(pos());
    m_slide->setEndValue(QPoint(x(), -height() - kSideMargin));
    m_slide->start();
}

void ConnectionNotice::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 15, 15);
    p.fillPath(path, Qt::white);
}

void ConnectionNotice::mousePressEvent(QMouseEvent *) { dismiss(); }

bool ConnectionNotice::eventFilter(QObject *watched, QEvent *event)
{
    // The raise is queued because ChildAdded arrives while the new child is still being set up; by
    // the next turn of the event loop it has its place in the stack and the notice can go above
    // it.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            place();
        // Dialogs opened after the notice go below it.
        else if (event->type() == QEvent::ChildAdded)
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

ConnectionNotice *showConnectionNotice(QWidget *context, const QString &title, const QString &message)
{
    if (!context)
        return nullptr;
    // The window owns the notice, which also deletes itself after sliding out, so a caller that
    // keeps the pointer needs a QPointer.
    return new ConnectionNotice(context->window(), title, message);
}

DialogOverlay *showLoadingDialog(QWidget *context)
{
    auto *content = new QWidget;
    auto *h = new QHBoxLayout(content);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    h->addWidget(new BusyIndicator);
    auto *text = new QLabel;
    applyTexts(text, [text] { text->setText(l10n().connecting()); });
    h->addWidget(text);
    auto *dialog = new CustomDialog(nullptr, content);
    dialog->setObjectName(QStringLiteral("loadingDialog"));
    followOnSecondaryText(text);
    return openDialog(context, dialog, false);
}

DialogOverlay *showConnectionFailedDialog(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_connection_failed"));
    auto *title = new QLabel;
    auto *text = new QLabel;
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    text->setMaximumWidth(520);
    auto *close = new CustomFilledButton(nullptr, l10n().close());
    close->setObjectName(QStringLiteral("closeConnectionFailed"));
    auto *dialog = new CustomDialog(title, text, {close});
    dialog->setObjectName(QStringLiteral("connectionFailedDialog"));
    applyTexts(dialog, [title, text, close] {
        title->setText(l10n().connectionFailed());
        text->setText(l10n().unableToConnectPleaseCheck());
        close->setText(l10n().close());
    });
    followOnSecondaryText(text);
    DialogOverlay *overlay = openDialog(context, dialog);
    // Set only now because the overlay to close does not exist until openDialog() returns.
    close->setOnPressed([overlay] { overlay->close(); });
    return overlay;
}

} // namespace vantrel
