/*
 * Builds a remote's card, fills it with storage figures and runs its buttons. Each refresh starts
 * an asynchronous query whose answer is kept and turned into legend lines and ring sections; new
 * metrics redraw from that kept answer without asking again. The ring animates from its former
 * shares to the new ones. Deletion passes through two lookups and a question before the remote is
 * removed. The coroutines hold the card through a QPointer and check it after each wait, since the
 * card can be destroyed in the meantime.
 */
#include "gui/widgets/remote_card.h"

#include "core/common/readable_file_size.h"
#include "core/explorer/explorer_panel_state.h"
#include "core/jobs/job_remotes.h"
#include "core/remotes/mount_marks.h"
#include "core/remotes/new_remote_controller.h"
#include "core/usage/usage_data_collector.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/remote_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace vantrel {

const QColor RemoteCard::kUsedColour = QColor::fromRgb(0x64, 0xB5, 0xF6);
const QColor RemoteCard::kFreeColour = QColor::fromRgb(0x9E, 0x9E, 0x9E);
const QColor RemoteCard::kOtherColour = QColor::fromRgb(0xC0, 0xCA, 0x33);

// The font steps and the scale change at different widths: 150 gives font 11 at scale 0.8 with
// spacing 1, 165 the same font at scale 1 with spacing 4, and 200 or more gives font 14.
RemoteCardMetrics RemoteCardMetrics::forWidth(int width)
{
    RemoteCardMetrics m;
    m.baseFont = width < 100 ? 7 : width < 170 ? 11 : width < 200 ? 13 : 14;
    m.scale = width >= 160 ? 1.0 : 0.8;
    m.spacing = width >= 160 ? 4 : 1;
    return m;
}

namespace {

QFont pixelFont(qreal size, bool bold = false)
{
    QFont f = currentTheme().font();
    f.setPixelSize(qMax(1, qRound(size)));
    f.setBold(bold);
    return f;
}

void setTextColour(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, currentTheme().isDark() ? kGrey800 : kGrey300);
    line->setPalette(p);
    return line;
}

// An arrow leaving a box, drawn in the link colour.
QIcon openInNewIcon(int size)
{
    // The pixmap holds twice the pixels in each direction for high-density screens: size 16 gives
    // 32 by 32. The painter's scale lets the coordinates below stay in units of the icon size.
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.setPen(QPen(QColor::fromRgb(0x21, 0x96, 0xF3), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    QPainterPath box;
    box.moveTo(s * 0.45, s * 0.18);
    box.lineTo(s * 0.18, s * 0.18);
    box.lineTo(s * 0.18, s * 0.82);
    box.lineTo(s * 0.82, s * 0.82);
    box.lineTo(s * 0.82, s * 0.55);
    p.drawPath(box);
    p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.85, s * 0.15));
    p.drawLine(QPointF(s * 0.6, s * 0.15), QPointF(s * 0.85, s * 0.15));
    p.drawLine(QPointF(s * 0.85, s * 0.15), QPointF(s * 0.85, s * 0.4));
    p.end();
    // Set only after painting, because a painter on a pixmap with ratio 2 would already scale by
    // 2, and the drawing would come out at four times the size instead of twice.
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

// A dot in a figure's colour, in front of its legend line.
class Dot : public QWidget {
public:
    Dot(QColor colour, int diameter, QWidget *parent) : QWidget(parent), m_colour(colour)
    {
        setFixedSize(qMax(2, diameter), qMax(2, diameter));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

// A short message at the bottom of the window that goes by itself.
void showSnackbar(QWidget *context, const QString &text)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return;
    auto *bar = new QLabel(text, window);
    bar->setObjectName(QStringLiteral("snackbar"));
    bar->setStyleSheet(QStringLiteral("QLabel{background:#323232;color:white;padding:12px 20px;border-radius:4px;}"));
    bar->adjustSize();
    // Centred, 24 pixels above the lower edge: in a window of 800 by 600 a bar of 200 by 40 goes
    // to x 300, y 536. The position needs the size that adjustSize has just set.
    bar->move((window->width() - bar->width()) / 2, window->height() - bar->height() - 24);
    bar->show();
    bar->raise();
    QTimer::singleShot(4000, bar, &QObject::deleteLater);
}

void closeDialogHolding(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *overlay = qobject_cast<DialogOverlay *>(p)) {
            overlay->close();
            return;
        }
}

} // namespace

// --- UsageRing

UsageRing::UsageRing(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("usageRing"));
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void UsageRing::setSections(QList<UsageSection> sections)
{
    // The former target becomes the starting point before the new one replaces it; in the other
    // order both lists would be the same and nothing would move. Progress goes back to 0 before
    // the restart, so that the next paint begins with the former shares.
    m_from = m_target;
    m_target = std::move(sections);
    m_progress = 0;
    m_animation->stop();
    m_animation->start();
}

QStringList UsageRing::titles() const
{
    // Titles come from the target shares, not the moving ones: the text shows the final value at
    // once while the arcs still move.
    QStringList out;
    for (const UsageSection &s : m_target)
        out << QString::number(s.percent, 'f', 1) + QLatin1Char('%');
    return out;
}

void UsageRing::setTitleSize(int pixelSize)
{
    m_titleSize = std::max(kLeastTitleSize, pixelSize);
    update();
}

QFont UsageRing::titleFont() const
{
    QFont f = currentTheme().font();
    f.setPixelSize(m_titleSize);
    f.setBold(true);
    return f;
}

QSize UsageRing::sizeHint() const
{
    const int d = 2 * (kHoleRadius + kRingWidth) + 4;
    return {d, d};
}

// Each share moves from its former size to its new one.
QList<double> UsageRing::shownShares() const
{
    QList<double> shares;
    for (int i = 0; i < m_target.size(); ++i) {
        // A section with no former counterpart grows from 0. One going from 20 to 50 per cent
        // shows 35 at progress 0.5.
        const double from = i < m_from.size() ? m_from[i].percent : 0;
        shares << from + (m_target[i].percent - from) * m_progress;
    }
    return shares;
}

QList<QRectF> UsageRing::titleRects() const
{
    const qreal mid = kHoleRadius + kRingWidth / 2.0;
    const QPointF centre = QRectF(rect()).center();
    const QFontMetricsF fm(titleFont());
    const QStringList texts = titles();
    const QList<double> shares = shownShares();
    QList<QRectF> out;
    double angle = 90; // from the top, clockwise
    for (int i = 0; i < m_target.size(); ++i) {
        // One per cent is 3.6 degrees, and the minus sign turns clockwise. A first section of 25
        // per cent spans -90, from 90 down to 0, so its title sits at 45 degrees, upper right; the
        // next one starts at 0.
        const double span = -shares[i] * 3.6;
        const double at = qDegreesToRadians(angle + span / 2);
        const QPointF c(centre.x() + mid * std::cos(at), centre.y() - mid * std::sin(at));
        const QSizeF size(fm.horizontalAdvance(texts[i]) + 4, fm.height());
        out << QRectF(c - QPointF(size.width() / 2, size.height() / 2), size);
        angle += span;
    }
    return out;
}

void UsageRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal mid = kHoleRadius + kRingWidth / 2.0;
    const QPointF centre = QRectF(rect()).center();
    // The pen is centred on its path, so a circle at the middle radius of 32.5 with a pen of the
    // ring's width fills the ring from radius 25 to 40.
    const QRectF arcBox(centre.x() - mid, centre.y() - mid, 2 * mid, 2 * mid);
    if (m_target.isEmpty()) {
        p.setPen(QPen(currentTheme().isDark() ? kGrey800 : kGrey300, kRingWidth, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(arcBox);
        return;
    }
    const QList<double> shares = shownShares();
    double angle = 90; // from the top, clockwise
    for (int i = 0; i < m_target.size(); ++i) {
        const double span = -shares[i] * 3.6;
        p.setPen(QPen(m_target[i].colour, kRingWidth, Qt::SolidLine, Qt::FlatCap));
        // drawArc counts in sixteenths of a degree: the start at the top is 90 * 16 = 1440, and a
        // negative span goes clockwise.
        p.drawArc(arcBox, qRound(angle * 16), qRound(span * 16));
        angle += span;
    }
    p.setFont(titleFont());
    p.setPen(currentTheme().isDark() ? Qt::white : kGrey900);
    const QStringList texts = titles();
    const QList<QRectF> boxes = titleRects();
    for (int i = 0; i < boxes.size(); ++i)
        p.drawText(boxes[i], Qt::AlignCenter, texts[i]);
}

// --- RemoteCard

RemoteCard::RemoteCard(RemoteItem item, std::function<void()> onChanged, bool isInExplorer, int panelIndex,
                       QWidget *parent)
    : QFrame(parent), m_item(std::move(item)), m_onChanged(std::move(onChanged)), m_inExplorer(isInExplorer),
      m_panelIndex(panelIndex)
{
    setObjectName(QStringLiteral("remoteCard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    buildHeader(layout);
    layout->addWidget(divider(this));

    // The stack holds three pages: progress, message and figures. Progress must be added first,
    // because refresh selects it by index 0; the other two are selected by pointer.
    m_usage = new QStackedWidget(this);
    m_usage->setObjectName(QStringLiteral("usageArea"));
    auto *progressHolder = new QWidget(m_usage);
    auto *ph = new QVBoxLayout(progressHolder);
    auto *progress = new QProgressBar(progressHolder);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(60, 6);
    ph->addWidget(progress, 0, Qt::AlignCenter);
    m_usage->addWidget(progressHolder);
    m_message = new QLabel(m_usage);
    m_message->setObjectName(QStringLiteral("usageMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_usage->addWidget(m_message);
    m_figures = new QWidget(m_usage);
    auto *fl = new QVBoxLayout(m_figures);
    fl->setContentsMargins(4, 4, 4, 4);
    fl->setSpacing(4);
    fl->addStretch(1);
    // m_ring stays null in the explorer card, as do m_edit and m_delete further down, so the later
    // code has to test for them.
    if (!m_inExplorer) {
        m_ring = new UsageRing(m_figures);
        fl->addWidget(m_ring, 10);
    }
    m_legend = new QVBoxLayout;
    m_legend->setSpacing(2);
    fl->addLayout(m_legend);
    fl->addStretch(1);
    m_usage->addWidget(m_figures);
    layout->addWidget(m_usage, 1);
    layout->addWidget(divider(this));

    auto *buttons = new QHBoxLayout;
    auto *openButton = new QToolButton(this);
    openButton->setObjectName(QStringLiteral("remoteCardOpen"));
    openButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    openButton->setIcon(openInNewIcon(16));
    openButton->setIconSize(QSize(16, 16));
    openButton->setAutoRaise(true);
    openButton->setCursor(Qt::PointingHandCursor);
    openButton->setMinimumSize(50, 30);
    connect(openButton, &QToolButton::clicked, this, &RemoteCard::open);
    m_open = openButton;
    if (m_inExplorer) {
        buttons->setContentsMargins(6, 2, 6, 2);
        buttons->addStretch(1);
        buttons->addWidget(m_open);
        buttons->addStretch(1);
    } else {
        const auto outlined = [this](const char *name) {
            auto *b = new QPushButton(this);
            b->setObjectName(QString::fromLatin1(name));
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:8px;padding:4px 10px;"
                                            "background:transparent;}QPushButton:disabled{color:%2;}")
                                 .arg((currentTheme().isDark() ? kGrey800 : kGrey300).name(), kGrey400.name()));
            return b;
        };
        m_edit = outlined("remoteCardEdit");
        m_delete = outlined("remoteCardDelete");
        m_edit->setEnabled(bool(ScreenOpeners::current().editRemote));
        connect(m_edit, &QAbstractButton::clicked, this, &RemoteCard::edit);
        connect(m_delete, &QAbstractButton::clicked, this, &RemoteCard::askToDelete);
        buttons->setContentsMargins(6, 6, 6, 6);
        buttons->addStretch(1);
        buttons->addWidget(m_edit);
        buttons->addStretch(1);
        buttons->addWidget(m_delete);
        buttons->addStretch(1);
        buttons->addWidget(m_open);
        buttons->addStretch(1);
    }
    layout->addLayout(buttons);

    applyTexts(this, [this] {
        m_open->setText(l10n().open());
        if (m_edit) {
            m_edit->setText(l10n().edit());
            m_delete->setText(l10n().delete_());
        }
        // Legend labels and the message for missing figures get their text in showAbout, so the
        // kept answer has to be shown again for them to follow.
        if (m_last)
            showAbout(*m_last);
    });
    // Metrics come after the widgets exist, as their fonts and colours are set there, and the
    // query comes last because its answer fills the pages built above.
    applyMetrics();
    refresh();
}

void RemoteCard::buildHeader(QVBoxLayout *layout)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("remoteCardHeader"));
    auto *row = new QHBoxLayout(header);
    row->setSpacing(8);
    m_icon = new QLabel(header);
    const int size = m_inExplorer ? 24 : 32;
    const QImage image = remoteIconImage(m_item, size * 2);
    if (!image.isNull()) {
        QPixmap pm = QPixmap::fromImage(image);
        pm.setDevicePixelRatio(2);
        m_icon->setPixmap(pm);
    }
    m_icon->setFixedSize(image.isNull() ? QSize(32, 32) : QSize(size, size));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    m_name = new QLabel(header);
    m_name->setObjectName(QStringLiteral("remoteCardName"));
    m_name->setToolTip(m_item.remoteName);
    m_type = new QLabel(m_item.type, header);
    m_type->setObjectName(QStringLiteral("remoteCardType"));
    column->addWidget(m_name);
    column->addWidget(m_type);
    row->addLayout(column, 1);
    layout->addWidget(header);
}

void RemoteCard::applyMetrics()
{
    const RemoteCardMetrics m = RemoteCardMetrics::forWidth(width());
    m_metrics = m;
    const AppTheme &t = currentTheme();
    const qreal c = m.scale;
    const int b = m.spacing;
    // At 180 pixels wide, scale 1 and spacing 4 give margins of 14, 4, 8 and 4; at 150, scale 0.8
    // and spacing 1 give 9, 1, 4 and 1.
    if (QWidget *header = findChild<QWidget *>(QStringLiteral("remoteCardHeader")))
        header->layout()->setContentsMargins(qRound((10 + b) * c), qRound(b * c), qRound((4 + b) * c), qRound(b * c));
    m_name->setFont(pixelFont((m.baseFont + 2) * c, true));
    setTextColour(m_name, t.onDialogBox);
    // The font must be set before this, because the elision measures with it. The name may take
    // 0.66 of the card's width: 132 pixels of 200.
    m_name->setText(m_name->fontMetrics().elidedText(m_item.remoteName, Qt::ElideRight, qRound(0.66 * width())));
    m_type->setFont(pixelFont(m.baseFont * c));
    setTextColour(m_type, t.mutedText);
    for (QAbstractButton *button : {m_open, m_edit, m_delete})
        if (button) {
            button->setFont(pixelFont(m.baseFont));
            setTextColour(button, t.onDialogBox);
        }
    if (m_ring)
        m_ring->setTitleSize(m.baseFont);
    // Legend lines keep the fonts and sizes they were made with, so they are built again from the
    // last answer.
    if (m_last)
        showAbout(*m_last);
}

void RemoteCard::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    if (RemoteCardMetrics::forWidth(width()) != m_metrics || m_name->text() != m_item.remoteName)
        applyMetrics();
}

void RemoteCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(currentTheme().isDark() ? kGrey800 : kGrey300, 1));
    p.setBrush(currentTheme().dialogBox);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void RemoteCard::refresh()
{
    // The new number makes answers to earlier queries stale; it has to rise before the query takes
    // its copy.
    ++m_query;
    if (!m_answered)
        m_usage->setCurrentIndex(0); // an earlier answer stays until the new one comes
    queryUsage(this, m_query, m_item.remoteName);
}

// Static, with its arguments copied into the coroutine frame, because the card could be gone when
// the fetch returns. The caller does not keep the task, which goes on by itself.
QCoro::Task<void> RemoteCard::queryUsage(QPointer<RemoteCard> card, quint64 query, QString remoteName)
{
    FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    if (!list)
        co_return;
    const RemoteAboutResult result = co_await list->fetchRemoteAbout(remoteName);
    // The order matters: the pointer is tested before m_query is read. With two refreshes under
    // way, the answer to query 1 finds m_query at 2 and is dropped, whichever arrives first.
    if (!card || card->m_query != query)
        co_return;
    // Kept before it is shown, so that a later change of metrics can draw it again. A timed-out
    // result is kept as well and counts as an answer.
    card->m_last = result;
    card->m_answered = true;
    card->showAbout(result);
    Q_EMIT card->usageChanged();
}

void RemoteCard::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setFont(pixelFont(m_metrics.baseFont + 2));
    setTextColour(m_message, currentTheme().onDialogBox);
    m_usage->setCurrentWidget(m_message);
}

void RemoteCard::showAbout(const RemoteAboutResult &result)
{
    if (result.timedOut()) {
        showMessage(l10n().notMeasured());
        return;
    }
    struct Figure {
        QString label;
        qint64 value;
        QColor colour;
    };
    QList<Figure> figures;
    const RemoteAbout &a = result.about;
    // -1 marks a figure that was not reported; 0 is a real value and still gets its legend line.
    // The order used, free, other sets the order of the lines and arcs.
    if (a.used != -1)
        figures.append({l10n().used(), a.used, kUsedColour});
    if (a.free != -1)
        figures.append({l10n().free(), a.free, kFreeColour});
    if (a.other != -1)
        figures.append({l10n().other(), a.other, kOtherColour});
    if (figures.isEmpty()) {
        showMessage(l10n().notMeasured());
        return;
    }
    // A layout does not own the widgets it places, so both the taken item and its widget are
    // deleted here; otherwise old lines would remain as children of m_figures.
    while (QLayoutItem *item = m_legend->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qreal c = m_metrics.scale;
    const int a_ = m_metrics.baseFont;
    double sum = 0;
    // Shares are taken of the sum of the reported figures: used 3 and free 5 give 37.5 and 62.5
    // per cent. Summing as double avoids overflow of the 64-bit integers.
    for (const Figure &f : figures)
        sum += double(f.value);
    QList<UsageSection> sections;
    for (const Figure &f : figures) {
        auto *line = new QWidget(m_figures);
        line->setObjectName(QStringLiteral("legendLine"));
        line->setFixedWidth(qRound(130 * c));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        row->addWidget(new Dot(f.colour, a_ - 2, line), 0, Qt::AlignVCenter);
        auto *label = new QLabel(f.label, line);
        label->setObjectName(QStringLiteral("legendLabel"));
        label->setFont(pixelFont(a_ * c));
        setTextColour(label, currentTheme().onDialogBox);
        row->addWidget(label, 1);
        auto *value = new QLabel(readableFileSize(f.value), line);
        value->setObjectName(QStringLiteral("legendValue"));
        value->setFont(pixelFont(a_ * c));
        setTextColour(value, f.colour);
        row->addWidget(value);
        m_legend->addWidget(line, 0, Qt::AlignHCenter);
        // If the figures are all 0 no section is made, which avoids dividing by zero; the ring is
        // then drawn as an empty grey circle.
        if (sum > 0)
            sections.append({f.colour, double(f.value) / sum * 100});
    }
    // This also runs for new metrics and new texts, so the ring is only given shares that differ;
    // otherwise the animation would restart each time.
    if (m_ring && sections.size() != m_ring->sections().size())
        m_ring->setSections(sections);
    else if (m_ring) {
        bool same = true;
        // Both lists have the same length here. qFuzzyCompare works relative to the values and is
        // of little use near 0, so 1 is added to both sides.
        for (int i = 0; i < sections.size(); ++i)
            same = same && qFuzzyCompare(sections[i].percent + 1, m_ring->sections()[i].percent + 1);
        if (!same)
            m_ring->setSections(sections);
    }
    m_usage->setCurrentWidget(m_figures);
}

QString RemoteCard::usageMessage() const
{
    return m_usage->currentWidget() == m_message ? m_message->text() : QString();
}

QStringList RemoteCard::legendLines() const
{
    QStringList out;
    if (m_usage->currentWidget() != m_figures)
        return out;
    for (int i = 0; i < m_legend->count(); ++i)
        if (QWidget *line = m_legend->itemAt(i)->widget())
            out << line->findChild<QLabel *>(QStringLiteral("legendLabel"))->text() + QLatin1Char(' ')
                       + line->findChild<QLabel *>(QStringLiteral("legendValue"))->text();
    return out;
}

void RemoteCard::open()
{
    UsageDataCollector::instance().logEvent(QStringLiteral("open_remote"));
    // Copied first, because closing the dialog may destroy this card; after that only the local
    // copies are used.
    const QString name = m_item.remoteName;
    const int index = m_panelIndex;
    if (!m_inExplorer)
        closeDialogHolding(this); // the remote manager goes; this card with it
    if (index < 0 || index >= int(explorerPanelKeys().size()))
        return;
    if (ExplorerPanelViewState *panel = explorerPanelKeys()[index].data())
        panel->addTab(name);
}

void RemoteCard::edit()
{
    const auto &opener = ScreenOpeners::current().editRemote;
    if (opener)
        opener(this, m_item.remoteName, m_onChanged);
}

void RemoteCard::askToDelete()
{
    UsageDataCollector::instance().logEvent(QStringLiteral("delete_remote"));
    confirmDeletion(this, m_item.remoteName);
}

namespace {

// "a, b, c and 2 more": the first few names, then how many others.
QString namesList(const QStringList &names)
{
    // Seven names give five, joined pair by pair from the left, and then 2 more; exactly five give
    // no addition. An empty list yields an empty string, since value(0) does not fail on a missing
    // entry.
    constexpr qsizetype kShown = 5;
    const qsizetype named = std::min(names.size(), kShown);
    QString list = names.value(0);
    for (qsizetype i = 1; i < named; ++i)
        list = l10n().listPair(list, names[i]);
    return names.size() > named ? l10n().listMore(list, int(names.size() - named)) : list;
}

} // namespace

QCoro::Task<void> RemoteCard::confirmDeletion(QPointer<RemoteCard> card, QString remoteName)
{
    // What stops working without the remote: its jobs no longer run, and rclone's mounts
    // of it stay as they were made until unmounted.
    const QStringList jobs = co_await JobRemotes::jobsUsing(remoteName);
    // Each lookup can give up control, and the card may be destroyed meanwhile, so the test is
    // repeated after the second one.
    if (!card)
        co_return;
    const QList<MountPoint> mounts = co_await mountsUsing(remoteName);
    if (!card)
        co_return;
    QString text = l10n().sureToDelete(remoteName);
    if (!jobs.isEmpty())
        text += QStringLiteral("\n\n") + l10n().remoteUsedByJobs(namesList(jobs));
    if (!mounts.isEmpty()) {
        QStringList points;
        for (const MountPoint &m : mounts)
            points << m.mountPoint;
        // Mounts open a new paragraph only when no jobs stand before them; after jobs they follow
        // on the next line.
        text += (jobs.isEmpty() ? QStringLiteral("\n\n") : QStringLiteral("\n"))
                + l10n().remoteUsedByMounts(namesList(points));
    }
    card->showDeleteQuestion(text);
}

void RemoteCard::showDeleteQuestion(const QString &question)
{
    auto *title = new QLabel(l10n().confirmDelete());
    title->setObjectName(QStringLiteral("confirmDeleteTitle"));
    title->setFont(pixelFont(22));
    auto *text = new QLabel(question);
    text->setObjectName(QStringLiteral("confirmDeleteText"));
    text->setWordWrap(true);
    // The question contains remote and job names and mount points, which must appear literally
    // even when they look like markup.
    text->setTextFormat(Qt::PlainText);
    followOnSecondaryText(title);
    followOnSecondaryText(text);
    QPushButton *cancel = makeTextButton([] { return l10n().cancel(); });
    cancel->setObjectName(QStringLiteral("confirmDeleteCancel"));
    QPushButton *confirm = makeTextButton([] { return l10n().delete_(); });
    confirm->setObjectName(QStringLiteral("confirmDeleteDelete"));
    setTextColour(confirm, currentTheme().error);
    confirm->setStyleSheet(QStringLiteral("QPushButton{color:%1;}").arg(currentTheme().error.name()));
    auto *dialog = new CustomDialog(title, text, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("confirmDeleteDialog"));
    DialogOverlay *overlay = openDialog(this, dialog, true);
    connect(cancel, &QPushButton::clicked, overlay, &DialogOverlay::close);
    const QString name = m_item.remoteName;
    // The overlay is the context, so the connection ends with it. The card is held weakly and the
    // name copied, because the card may be gone when the button is pressed.
    connect(confirm, &QPushButton::clicked, overlay, [overlay, card = QPointer<RemoteCard>(this), name] {
        overlay->close();
        deleteRemote(card, name);
    });
}

QCoro::Task<void> RemoteCard::deleteRemote(QPointer<RemoteCard> card, QString remoteName)
{
    // Stays false when there is no controller, so a missing service is reported just like a failed
    // deletion. The deletion itself does not need the card: if that has gone, the remote is still
    // deleted but neither the callback nor the message follows.
    bool deleted = false;
    if (auto *controller = ServiceSlot<NewRemoteController>::tryGet())
        deleted = co_await controller->deleteRemote(remoteName);
    if (!card)
        co_return;
    if (deleted) {
        if (card->m_onChanged)
            card->m_onChanged();
    } else {
        showSnackbar(card, l10n().failedToDeleteRemote());
    }
}

} // namespace vantrel
