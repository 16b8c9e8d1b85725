#include "gui/compare/sync_folder_compare_dlg.h"

#include "core/common/app_log.h"
#include "core/common/ordered_json.h"
#include "core/common/readable_file_size.h"
#include "core/compare/compare_retrieving_notifier.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job_state_log.h"
#include "core/usage/usage_data_collector.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/shell_texts.h"
#include "gui/style/theme.h"
#include "gui/widgets/tinted_icon.h"
#include "gui/widgets/custom_container_icon_button.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/preferred_size_area.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

const QColor kToRight = QColor(0x14, 0xAE, 0x5C);
const QColor kToLeft = QColor(0x00, 0x92, 0xFF);
const QColor kEqual = QColor(0x2D, 0x36, 0x48);
const QColor kNotEqual = QColor(0xF1, 0x33, 0xF7);
const QColor kError = QColor(0xE5, 0x39, 0x35);
const QColor kSelection = QColor(0x21, 0x96, 0xF3);

QColor over(const QColor &ground, QColor tint, double alpha)
{
    return QColor::fromRgbF(float(ground.redF() + (tint.redF() - ground.redF()) * alpha),
                            float(ground.greenF() + (tint.greenF() - ground.greenF()) * alpha),
                            float(ground.blueF() + (tint.blueF() - ground.blueF()) * alpha));
}

enum class Glyph { toRight, toLeft, equal, notEqual, error, lower, upper, smallest, smaller, larger, largest };

// The small pictures of the compare, drawn for the size asked; `on` false greys them
// (a filter that is off).
QPixmap glyph(Glyph g, bool on = true, int size = 20)
{
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const CompareColors colors = compareColors(currentTheme());
    QColor c;
    switch (g) {
    case Glyph::toRight: c = colors.toRight; break;
    case Glyph::toLeft: c = colors.toLeft; break;
    case Glyph::equal: c = colors.equal; break;
    case Glyph::notEqual: c = colors.notEqual; break;
    case Glyph::error: c = colors.error; break;
    default: c = colors.toolIcon; break;
    }
    if (!on)
        c = QColor(0xBD, 0xBD, 0xBD);
    const qreal s = size;
    QPen pen(c, s / 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const auto arrow = [&](bool right, qreal y) {
        const qreal x0 = s * 0.2, x1 = s * 0.8;
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
        const qreal tip = right ? x1 : x0, back = right ? x1 - s * 0.25 : x0 + s * 0.25;
        p.drawLine(QPointF(tip, y), QPointF(back, y - s * 0.22));
        p.drawLine(QPointF(tip, y), QPointF(back, y + s * 0.22));
    };
    switch (g) {
    case Glyph::toRight: arrow(true, s / 2); break;
    case Glyph::toLeft: arrow(false, s / 2); break;
    case Glyph::equal:
    case Glyph::notEqual:
        p.drawLine(QPointF(s * 0.25, s * 0.38), QPointF(s * 0.75, s * 0.38));
        p.drawLine(QPointF(s * 0.25, s * 0.62), QPointF(s * 0.75, s * 0.62));
        if (g == Glyph::notEqual)
            p.drawLine(QPointF(s * 0.62, s * 0.2), QPointF(s * 0.38, s * 0.8));
        break;
    case Glyph::error:
        p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
        p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.55));
        p.drawPoint(QPointF(s * 0.5, s * 0.7));
        break;
    case Glyph::lower:
    case Glyph::upper: {
        p.drawRect(QRectF(s * 0.15, s * 0.3, s * 0.7, s * 0.5));
        const qreal y = g == Glyph::lower ? s * 0.62 : s * 0.48, d = g == Glyph::lower ? -s * 0.12 : s * 0.12;
        p.drawLine(QPointF(s * 0.38, y + d), QPointF(s * 0.5, y));
        p.drawLine(QPointF(s * 0.62, y + d), QPointF(s * 0.5, y));
        break;
    }
    default: {
        // Bars of growing height; the chosen end is drawn full.
        const int pick = g == Glyph::smallest ? 0 : g == Glyph::smaller ? 1 : g == Glyph::larger ? 2 : 3;
        for (int i = 0; i < 4; ++i) {
            QColor bar = c;
            bar.setAlphaF(i == pick ? 1.0 : 0.3);
            p.setPen(QPen(bar, s / 8, Qt::SolidLine, Qt::RoundCap));
            const qreal x = s * (0.2 + 0.2 * i);
            p.drawLine(QPointF(x, s * 0.85), QPointF(x, s * (0.7 - 0.15 * i)));
        }
        break;
    }
    }
    return pm;
}

QPixmap resultPixmap(const CompareItem &row)
{
    static QHash<int, QPixmap> cache;
    int key = -1;
    Glyph g = Glyph::equal;
    switch (row.type) {
    case FileComparisonType::copyToRight: g = row.isError ? Glyph::error : Glyph::toRight; break;
    case FileComparisonType::copyToLeft: g = row.isError ? Glyph::error : Glyph::toLeft; break;
    case FileComparisonType::equal: g = row.isError ? Glyph::error : Glyph::equal; break;
    case FileComparisonType::notEqual: g = row.isError ? Glyph::error : Glyph::notEqual; break;
    case FileComparisonType::none:
        if (!row.listingFailed)
            return {};
        g = Glyph::error;
        break;
    }
    key = int(g) + (currentTheme().isDark() ? 100 : 0);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, glyph(g));
    return *it;
}

// "dd/MM/yyyy HH:mm" of the time as written, in UTC when it carries an offset.
QString shownTime(const QString &modTime)
{
    if (modTime.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(modTime.left(19), Qt::ISODate);
    if (!t.isValid())
        return {};
    if (t.timeSpec() != Qt::LocalTime)
        t = t.toUTC();
    return t.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

constexpr int kMiddle = 25;
constexpr int kSizeColumn = 85;
constexpr int kTimeColumn = 130;

struct SideRects {
    QRect name, size, time;
};

SideRects sideRects(const QRect &r)
{
    SideRects s;
    s.time = QRect(r.right() - kTimeColumn + 1, r.top(), kTimeColumn, r.height());
    s.size = QRect(s.time.left() - kSizeColumn, r.top(), kSizeColumn, r.height());
    s.name = QRect(r.left() + 6, r.top(), s.size.left() - r.left() - 12, r.height());
    return s;
}

QPushButton *textButton(const QString &objectName)
{
    auto *b = new QPushButton;
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // A flat button has no face of its own: its text takes the theme's primary colour, which
    // reads on the light and on the dark surface alike.
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, compareColors(currentTheme()).textButton);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, currentTheme().hint);
    b->setPalette(pal);
    return b;
}

// One part of the two-part Count/Size selector: outlined in the primary colour, the part
// that is on filled with it.
void styleModePart(QPushButton *b, bool first)
{
    const AppTheme &t = currentTheme();
    // The dark theme's primary is lifted until it reads on the dialog; the part that is on
    // takes black or white on it, whichever reads better.
    const QColor line = compareColors(t).textButton;
    const QColor onLine = !t.isDark() ? t.onPrimary
        : contrastRatio(Qt::black, line) >= contrastRatio(Qt::white, line) ? QColor(Qt::black)
                                                                            : QColor(Qt::white);
    const QString corners = first ? QStringLiteral("border-top-left-radius:4px;border-bottom-left-radius:4px;")
                                  : QStringLiteral("border-top-right-radius:4px;border-bottom-right-radius:4px;"
                                                   "border-left:none;");
    const QString sheet = QStringLiteral("QPushButton{border:1px solid %1;%2background:transparent;color:%1;"
                                         "padding:0 6px;}"
                                         "QPushButton:checked{background:%1;color:%3;}"
                                         "QPushButton:disabled{border-color:%4;color:%4;}"
                                         "QPushButton:checked:disabled{background:%4;color:%3;}")
                              .arg(line.name(), corners, onLine.name(), t.hint.name());
    if (b->styleSheet() != sheet)
        b->setStyleSheet(sheet);
}

QToolButton *iconButton(const QString &objectName, int size)
{
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setFixedSize(size, size);
    b->setIconSize(QSize(20, 20));
    return b;
}

// A 30-pixel bar of bold labels: the first two share the width, the last one takes its own.
QWidget *boldTextBar(std::initializer_list<QLabel **> labels, QHBoxLayout *&layout)
{
    auto *bar = new QWidget;
    layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 0, 10, 0);
    const QFont bold = currentTheme().font(-1, QFont::Bold);
    int i = 0;
    for (QLabel **l : labels) {
        *l = new QLabel;
        (*l)->setFont(bold);
        layout->addWidget(*l, i++ < 2 ? 1 : 0);
    }
    return bar;
}

QWidget *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E0E0E0; border: none;"));
    return line;
}

} // namespace

QColor CompareColors::result(FileComparisonType type) const
{
    switch (type) {
    case FileComparisonType::copyToRight: return toRight;
    case FileComparisonType::copyToLeft: return toLeft;
    case FileComparisonType::equal: return equal;
    case FileComparisonType::notEqual: return notEqual;
    case FileComparisonType::none: break;
    }
    return folderText;
}

CompareColors compareColors(const AppTheme &theme)
{
    CompareColors c;
    if (!theme.isDark()) {
        c.rowBack = Qt::white;
        c.folderBack = QColor(0xFA, 0xFA, 0xFA);
        c.selectedBack = over(c.rowBack, kSelection, 0.1);
        c.selectedFolderBack = over(c.folderBack, kSelection, 0.1);
        c.folderText = Qt::black;
        c.toRight = kToRight;
        c.toLeft = kToLeft;
        c.equal = kEqual;
        c.notEqual = kNotEqual;
        c.error = kError;
        c.toolBack = theme.dialogBox;
        c.toolIcon = theme.primary;
        c.textButton = theme.primary;
        c.stopText = kError;
        c.pathBack = theme.primary;
        c.pathText = theme.onPrimary;
        c.headerBack = kGrey100;
        return c;
    }
    c.rowBack = theme.surface;
    c.folderBack = theme.surface.lighter(115);
    c.selectedBack = over(c.rowBack, kSelection, 0.25);
    c.selectedFolderBack = over(c.folderBack, kSelection, 0.25);
    c.toolBack = theme.dialogBox;
    c.headerBack = theme.surface.lighter(130);
    const auto lifted = [&c](const QColor &colour) {
        return withContrast(colour, {c.rowBack, c.folderBack, c.selectedBack, c.selectedFolderBack, c.toolBack});
    };
    c.folderText = lifted(theme.onDialogBox);
    c.toRight = lifted(kToRight);
    c.toLeft = lifted(kToLeft);
    c.equal = lifted(kEqual);
    c.notEqual = lifted(kNotEqual);
    c.error = lifted(kError);
    c.toolIcon = lifted(theme.primary);
    c.textButton = c.toolIcon;
    c.stopText = c.error;
    c.pathText = theme.onPrimary;
    // A little above the least, so that the text's smoothed edges still read.
    c.pathBack = withContrast(theme.primary, {c.pathText}, 5.0);
    return c;
}

CompareRowModel::CompareRowModel(CompareRows *rows, QObject *parent) : QAbstractListModel(parent), m_rows(rows)
{
    connect(rows, &CompareRows::rowsAppended, this, [this](int first, int last) {
        beginInsertRows({}, first, last);
        endInsertRows();
    });
    connect(rows, &CompareRows::shownRowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int CompareRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows->shownCount();
}

QVariant CompareRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows->shownCount())
        return {};
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        const CompareItem &row = *m_rows->shownAt(index.row());
        return (row.leftItem ? row.leftItem->Name : QString()) + QLatin1String(" | ")
            + (row.rightItem ? row.rightItem->Name : QString());
    }
    return {};
}

CompareRowDelegate::CompareRowDelegate(CompareRows *rows, QObject *parent) : QStyledItemDelegate(parent), m_rows(rows)
{
}

QSize CompareRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(100, kRowHeight);
}

void CompareRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.row() >= m_rows->shownCount())
        return;
    const CompareItem &row = *m_rows->shownAt(index.row());
    const AppTheme &theme = currentTheme();
    const QRect r = option.rect.adjusted(0, 0, 0, -1);
    const CompareColors colors = compareColors(theme);
    const bool folder = (row.leftItem && row.leftItem->IsDir) || (row.rightItem && row.rightItem->IsDir);
    const bool selected = m_rows->isSelected(index.row());
    p->fillRect(option.rect, folder ? (selected ? colors.selectedFolderBack : colors.folderBack)
                                    : (selected ? colors.selectedBack : colors.rowBack));
    p->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), theme.divider);

    const int half = (r.width() - kMiddle) / 2;
    const QRect leftRect(r.left(), r.top(), half, r.height());
    const QRect middle(leftRect.right() + 1, r.top(), kMiddle, r.height());
    const QRect rightRect(middle.right() + 1, r.top(), r.right() - middle.right(), r.height());
    const QPixmap icon = resultPixmap(row);
    if (!icon.isNull())
        p->drawPixmap(QRect(middle.center().x() - 9, middle.center().y() - 9, 20, 20), icon);

    const QFont font = option.font;
    const QFontMetrics fm(font);
    const auto drawSide = [&](const std::optional<CompactFileItem> &e, const QRect &area) {
        if (!e)
            return;
        const SideRects s = sideRects(area);
        if (e->IsDir) {
            const QRect iconRect(s.name.left(), s.name.center().y() - 8, 16, 16);
            QPainterPath path;
            path.addRoundedRect(QRectF(iconRect).adjusted(0, 3, 0, -1), 2, 2);
            p->fillPath(path, QColor(0xF4, 0xB4, 0x00));
            p->setPen(colors.folderText);
            const QRect text = s.name.adjusted(22, 0, s.size.width() + s.time.width(), 0);
            p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(e->Name, Qt::ElideRight, text.width()));
            return;
        }
        p->setPen(colors.result(row.type));
        p->drawText(s.name, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(e->Name, Qt::ElideRight, s.name.width()));
        p->drawText(s.size, Qt::AlignVCenter | Qt::AlignRight,
                    fm.elidedText(readableFileSize(e->Size), Qt::ElideRight, s.size.width()));
        p->drawText(s.time.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shownTime(e->ModTime));
    };
    drawSide(row.leftItem, leftRect);
    drawSide(row.rightItem, rightRect);
}

bool CompareRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= m_rows->shownCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const CompareItem &row = *m_rows->shownAt(index.row());
    const int half = (option.rect.width() - kMiddle) / 2;
    const bool left = event->pos().x() < option.rect.left() + half;
    const auto &e = left ? row.leftItem : row.rightItem;
    QString tip = e ? e->Name : QString();
    if (row.listingFailed)
        tip = l10n().folderNotListed() + (tip.isEmpty() ? QString() : QStringLiteral("\n") + tip);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

DialogOverlay *SyncFolderCompareDlg::show(QWidget *context, int panelIndex)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_sync_folder_compare_dlg"));
    return openDialog(context, new SyncFolderCompareDlg(panelIndex), false);
}

SyncFolderCompareDlg::SyncFolderCompareDlg(int panelIndex, QWidget *parent)
    : QWidget(parent), m_panelIndex(panelIndex), m_logSink(ServiceSlot<JobStateLogNotifier>::tryGet())
{
    setObjectName(QStringLiteral("SyncFolderCompareDlg"));
    SyncInfo current;
    SyncInfo other;
    if (const SyncItemsInfo *info = SyncItemsInfo::tryInstance()) {
        const int count = std::max(1, info->viewCount);
        current = info->syncInfoAt(panelIndex);
        other = info->syncInfoAt((panelIndex + 1) % count);
        if (count == 3 && other.remoteName.isEmpty())
            other = info->syncInfoAt((panelIndex + 2) % 3);
    }
    appLogDebug(QStringLiteral("currentTab.remoteName = ") + current.remoteName);
    appLogDebug(QStringLiteral("currentTab.path = ") + current.path);
    appLogDebug(QStringLiteral("otherTab.remoteName = ") + other.remoteName);
    appLogDebug(QStringLiteral("otherTab.path = ") + other.path);
    m_leftRemote = deleteColonInString(current.remoteName);
    m_rightRemote = other.remoteName.isEmpty() ? m_leftRemote : deleteColonInString(other.remoteName);
    m_leftPath = current.path;
    m_rightPath = other.path;
    m_comparator = std::make_unique<FolderComparator>(m_leftRemote, m_leftPath, m_rightRemote, m_rightPath);

    auto *area = new PreferredSizeArea(QSize(1280, 720));
    auto *v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildTopBar());
    v->addWidget(buildPathBar());
    v->addWidget(divider());
    v->addWidget(buildToolbar());
    v->addWidget(divider());
    v->addWidget(buildHeader());
    v->addWidget(divider());

    m_model = new CompareRowModel(&m_rows, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("compareRows"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CompareRowDelegate(&m_rows, m_list));
    m_list->setUniformItemSizes(true);
    // The scroll bar counts pixels, so a row's offset is its position times the row height.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setLayoutMode(QListView::SinglePass);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::pressed, this, [this](const QModelIndex &index) {
        if (transferRunning())
            return;
        if (m_phase == TransferState::finish)
            leaveFinishedTransfer();
        auto &queue = TransferItemsNotifier::instance();
        if (!queue.value().transferItems.isEmpty())
            const_cast<TransferItemsInfo &>(queue.value()).clear();
        m_rows.tap(index.row(), m_pressModifiers & Qt::ControlModifier, m_pressModifiers & Qt::ShiftModifier);
    });
    connect(&m_rows, &CompareRows::selectionChanged, this, [this] {
        m_list->viewport()->update();
        refresh();
    });
    v->addWidget(m_list, 1);
    m_bottom = new QStackedWidget;
    m_bottom->setFixedHeight(30);
    m_bottom->addWidget(buildStatusLine());
    m_bottom->addWidget(buildTransferBar());
    v->addWidget(m_bottom);

    auto *title = new QWidget;
    auto *tr = new QHBoxLayout(title);
    tr->setContentsMargins(0, 0, 0, 0);
    auto *titleLabel = new QLabel;
    titleLabel->setFont(currentTheme().font(14, QFont::Bold));
    tr->addWidget(titleLabel, 1);
    auto *close = iconButton(QStringLiteral("compareClose"), 24);
    close->setIcon(QIcon(tintedPixmap(QIcon(QStringLiteral(":/icons/close.svg")), 20,
                                      currentTheme().onDialogBox, 2.0)));
    connect(close, &QToolButton::clicked, this, [this] { requestClose(); });
    tr->addWidget(close);
    applyTexts(this, [this, titleLabel] {
        titleLabel->setText(l10n().compare());
        refresh();
    });

    auto *dialog = new CustomDialog(title, area, {}, 10);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    auto *queue = &TransferItemsNotifier::instance();
    connect(queue, &Notifier::changed, this, [this] {
        if (transferRunning())
            checkTransfer();
    });
    if (auto *counter = ServiceSlot<CompareRetrievingNotifier>::tryGet())
        connect(counter, &Notifier::changed, this, [this] { refresh(); });
    auto *dots = new QTimer(this);
    dots->setInterval(1000);
    connect(dots, &QTimer::timeout, this, [this] {
        m_dots = (m_dots + 1) % 4;
        if (m_phase == TransferState::start)
            checkTransfer();
    });
    dots->start();
    refresh();
}

SyncFolderCompareDlg::~SyncFolderCompareDlg()
{
    m_comparator->stop();
    ++m_run;
}

void SyncFolderCompareDlg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        QTimer::singleShot(0, this, [this] { startComparison(); });
    }
}

bool SyncFolderCompareDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The modifiers of the press that selects a row, as the press carried them.
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pressModifiers = static_cast<QMouseEvent *>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
}

void SyncFolderCompareDlg::setPaths(const QString &left, const QString &right)
{
    m_leftPath = left;
    m_rightPath = right;
    refresh();
}

void SyncFolderCompareDlg::startComparison()
{
    OrderedJson params;
    params.add(QStringLiteral("source"), m_leftRemote);
    params.add(QStringLiteral("target"), m_rightRemote);
    UsageDataCollector::instance().logEvent(QStringLiteral("start_comparison"), params);
    m_comparing = true;
    m_stopRequested = false;
    m_comparator->stop(); // a run still walking ends here
    m_comparator->reset();
    m_rows.startRun();
    m_comparator->setFolderPath(m_leftPath, m_rightPath);
    if (auto *counter = ServiceSlot<CompareRetrievingNotifier>::tryGet()) {
        counter->clearValue();
        addCompareFileCount(makeFsString(m_leftRemote, m_leftPath).first);
        addCompareFileCount(makeFsString(m_rightRemote, m_rightPath).first);
    }
    refresh();
    runComparison(++m_run);
}

QCoro::Task<void> SyncFolderCompareDlg::runComparison(quint64 run)
{
    QPointer<SyncFolderCompareDlg> self(this);
    // The rows go to this dialog while it lives and this run is its latest.
    const auto sink = [self, run](const CompareBatch &batch) {
        if (!self || self->m_run != run || self->m_stopRequested)
            return false;
        self->m_rows.appendBatch(batch);
        self->refresh();
        return true;
    };
    co_await m_comparator->compareFolders(m_leftPath, m_rightPath, sink);
    if (!self || self->m_run != run)
        co_return;
    self->m_rows.finishRun();
    self->m_comparing = false;
    self->refresh();
}

void SyncFolderCompareDlg::stopComparison()
{
    UsageDataCollector::instance().logEvent(QStringLiteral("stop_comparison"));
    m_comparator->stop();
    m_stopRequested = true;
    m_comparing = false;
    m_rows.finishRun();
    ++m_run;
    refresh();
}

void SyncFolderCompareDlg::reload()
{
    if (transferRunning())
        return;
    m_phase = TransferState::none;
    startComparison();
    m_reloadHint = false;
    refresh();
}

QString SyncFolderCompareDlg::topStatusText() const
{
    const int counted = m_rows.countedFiles();
    qint64 total = 0;
    if (const auto *counter = ServiceSlot<CompareRetrievingNotifier>::tryGet())
        total = counter->value();
    total = std::max<qint64>(total, counted);
    QString text;
    if (m_comparing)
        text = l10n().retrievingData() + QStringLiteral("... (") + QString::number(counted) + QStringLiteral(" / ")
            + QString::number(total) + QLatin1Char(')');
    else if (counted == total)
        text = l10n().allDataRetrieved(counted, int(total));
    else
        text = l10n().dataRetrieved(counted, int(total));
    if (m_rows.listingErrors() > 0 || (m_comparator && m_comparator->listingFailed()))
        text += QStringLiteral(" - ") + l10n().folderNotListed();
    return text;
}

QString SyncFolderCompareDlg::statusText() const
{
    if (m_hover == FileOperationType::copyToRight)
        return l10n().copyItemsRight(m_rows.copyableCount(m_hover)) + QStringLiteral(" (")
            + readableFileSize(m_rows.copyableBytes(m_hover)) + QLatin1Char(')');
    if (m_hover == FileOperationType::copyToLeft)
        return l10n().copyItemsLeft(m_rows.copyableCount(m_hover)) + QStringLiteral(" (")
            + readableFileSize(m_rows.copyableBytes(m_hover)) + QLatin1Char(')');
    return m_rows.selectedCount() > 0 ? l10n().itemsSelected(m_rows.selectedCount()) : QString();
}

QWidget *SyncFolderCompareDlg::buildTopBar()
{
    auto *bar = new QWidget;
    bar->setFixedHeight(40);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(10, 0, 10, 0);
    h->addStretch(1);
    m_topStatus = new QLabel;
    m_topStatus->setObjectName(QStringLiteral("compareTopStatus"));
    m_topStatus->setFont(currentTheme().font(-1, QFont::Bold));
    h->addWidget(m_topStatus);
    auto *busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setFixedSize(60, 6);
    busy->setTextVisible(false);
    m_busy = busy;
    h->addWidget(m_busy);
    m_stopReload = textButton(QStringLiteral("compareStopReload"));
    connect(m_stopReload, &QPushButton::clicked, this, [this] {
        if (m_comparing)
            stopComparison();
        else
            reload();
    });
    h->addWidget(m_stopReload);
    return bar;
}

QWidget *SyncFolderCompareDlg::buildPathBar()
{
    auto *bar = new QWidget;
    bar->setFixedHeight(40);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    const CompareColors colors = compareColors(currentTheme());
    pal.setColor(QPalette::Window, colors.pathBack);
    pal.setColor(QPalette::WindowText, colors.pathText);
    bar->setPalette(pal);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(10, 0, 10, 0);
    const auto half = [this, h](bool left) {
        auto *name = new QLabel((left ? m_leftRemote : m_rightRemote) + QLatin1Char(':'));
        name->setFont(currentTheme().font(-1, QFont::Bold));
        auto *path = new QLabel;
        path->setObjectName(left ? QStringLiteral("compareLeftPath") : QStringLiteral("compareRightPath"));
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        (left ? m_leftPathLabel : m_rightPathLabel) = path;
        auto *pick = iconButton(left ? QStringLiteral("compareLeftPick") : QStringLiteral("compareRightPick"), 25);
        pick->setIcon(QIcon(QStringLiteral(":/icons/folder.svg")));
        pick->setEnabled(bool(ScreenOpeners::current().browseFolder));
        connect(pick, &QToolButton::clicked, this, [this, left] { pickFolder(left); });
        h->addWidget(name);
        h->addWidget(path, 1);
        h->addWidget(pick);
    };
    half(true);
    auto *line = new QFrame;
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: white;"));
    h->addWidget(line);
    half(false);
    return bar;
}

void SyncFolderCompareDlg::pickFolder(bool left)
{
    const auto &open = ScreenOpeners::current().browseFolder;
    if (!open)
        return;
    QPointer<SyncFolderCompareDlg> self(this);
    open(this, left ? m_leftRemote : m_rightRemote, left ? m_leftPath : m_rightPath,
         [self, left](std::optional<QString> folder) {
             if (!self || !folder)
                 return;
             appLogDebug(QStringLiteral("Selected folder: ") + *folder);
             // Shown with its leading "/"; the listings and copies leave it out.
             (left ? self->m_leftPath : self->m_rightPath) = addLeadingSlash(*folder);
             self->refresh();
         });
}

QWidget *SyncFolderCompareDlg::buildToolbar()
{
    auto *bar = new QWidget;
    bar->setFixedHeight(40);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(3);
    auto *display = new QLabel;
    h->addWidget(display);
    const struct {
        CompareRows::Filter filter;
        Glyph glyph;
        const char *event;
        const char *name;
    } filters[] = {
        {CompareRows::Filter::copyToRight, Glyph::toRight, "compare_toggle_copy_to_right", "filterCopyToRight"},
        {CompareRows::Filter::copyToLeft, Glyph::toLeft, "compare_toggle_copy_to_left", "filterCopyToLeft"},
        {CompareRows::Filter::equal, Glyph::equal, "compare_toggle_equal", "filterEqual"},
        {CompareRows::Filter::notEqual, Glyph::notEqual, "compare_toggle_not_equal", "filterNotEqual"},
        {CompareRows::Filter::errors, Glyph::error, "compare_toggle_show_error", "filterErrors"},
    };
    for (const auto &f : filters) {
        auto *b = iconButton(QLatin1String(f.name), 25);
        b->setProperty("glyph", int(f.glyph));
        b->setProperty("filter", int(f.filter));
        connect(b, &QToolButton::clicked, this, [this, f] {
            if (transferRunning())
                return;
            UsageDataCollector::instance().logEvent(QLatin1String(f.event));
            m_rows.toggleFilter(f.filter);
            refresh();
        });
        m_filterButtons << b;
        h->addWidget(b);
    }
    h->addSpacing(10);
    auto *sep = new QFrame;
    sep->setFrameShape(QFrame::VLine);
    h->addWidget(sep);
    h->addSpacing(10);
    auto *navigate = new QLabel;
    h->addWidget(navigate);
    m_lower = iconButton(QStringLiteral("compareLowerFolder"), 30);
    m_lower->setIcon(glyph(Glyph::lower));
    m_upper = iconButton(QStringLiteral("compareUpperFolder"), 30);
    m_upper->setIcon(glyph(Glyph::upper));
    connect(m_lower, &QToolButton::clicked, this, [this] { scrollToPosition(m_rows.lowerFolder()); });
    connect(m_upper, &QToolButton::clicked, this, [this] { scrollToPosition(m_rows.upperFolder()); });
    h->addWidget(m_lower);
    h->addSpacing(4);
    h->addWidget(m_upper);
    h->addStretch(1);

    auto *toRight = new CustomContainerIconButton(
        [this] { copy(FileOperationType::copyToRight); }, QStringLiteral("Copy"), QIcon(glyph(Glyph::toRight)),
        [this](bool in) {
            m_hover = in ? FileOperationType::copyToRight : FileOperationType::none;
            refresh();
        },
        false);
    toRight->setObjectName(QStringLiteral("compareCopyRight"));
    auto *toLeft = new CustomContainerIconButton(
        [this] { copy(FileOperationType::copyToLeft); }, l10n().copy(), QIcon(glyph(Glyph::toLeft)),
        [this](bool in) {
            m_hover = in ? FileOperationType::copyToLeft : FileOperationType::none;
            refresh();
        },
        true);
    toLeft->setObjectName(QStringLiteral("compareCopyLeft"));
    m_copyRight = toRight;
    m_copyLeft = toLeft;
    h->addWidget(toRight);
    h->addSpacing(5);
    h->addWidget(toLeft);
    h->addStretch(1);

    auto *find = new QLabel;
    find->setFont(currentTheme().font(9));
    find->setMaximumWidth(200);
    h->addWidget(find);
    m_modeCount = textButton(QStringLiteral("compareModeCount"));
    m_modeSize = textButton(QStringLiteral("compareModeSize"));
    auto *modes = new QWidget;
    auto *modesRow = new QHBoxLayout(modes);
    modesRow->setContentsMargins(0, 0, 0, 0);
    modesRow->setSpacing(0);
    for (QPushButton *b : {m_modeCount, m_modeSize}) {
        b->setCheckable(true);
        b->setFixedHeight(20);
        b->setFont(currentTheme().font(7));
        modesRow->addWidget(b);
    }
    h->addWidget(modes);
    connect(m_modeCount, &QPushButton::clicked, this, [this] {
        m_rows.setFindMode(CompareRows::FindMode::count);
        refresh();
    });
    connect(m_modeSize, &QPushButton::clicked, this, [this] {
        m_rows.setFindMode(CompareRows::FindMode::size);
        refresh();
    });
    h->addWidget(new QLabel(QStringLiteral(":")));
    const auto findButton = [this, h](const char *name, Glyph g, std::optional<int> (CompareRows::*step)()) {
        auto *b = iconButton(QLatin1String(name), 25);
        b->setIcon(glyph(g));
        connect(b, &QToolButton::clicked, this, [this, step] {
            scrollToPosition((m_rows.*step)());
            refresh();
        });
        m_findButtons << b;
        h->addWidget(b);
    };
    findButton("findSmallest", Glyph::smallest, &CompareRows::findSmallest);
    findButton("findSmaller", Glyph::smaller, &CompareRows::findSmaller);
    auto *sliderBox = new QWidget;
    auto *sv = new QVBoxLayout(sliderBox);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("findSlider"));
    m_slider->setRange(0, 1000);
    m_slider->setFixedWidth(110);
    connect(m_slider, &QSlider::sliderMoved, this, [this](int v) { scrollToPosition(m_rows.findAt(v / 1000.0)); });
    sv->addWidget(m_slider);
    auto *labels = new QHBoxLayout;
    m_sliderLow = new QLabel;
    m_sliderLow->setFont(currentTheme().font(7));
    auto *high = new QLabel(QStringLiteral("100%"));
    high->setFont(currentTheme().font(7));
    labels->addWidget(m_sliderLow);
    labels->addStretch(1);
    labels->addWidget(high);
    sv->addLayout(labels);
    h->addWidget(sliderBox);
    findButton("findLarger", Glyph::larger, &CompareRows::findLarger);
    findButton("findLargest", Glyph::largest, &CompareRows::findLargest);

    applyTexts(bar, [=, this] {
        display->setText(l10n().display() + QLatin1Char(':'));
        navigate->setText(l10n().navigate() + QLatin1Char(':'));
        m_lower->setToolTip(l10n().lowerFolder());
        m_upper->setToolTip(l10n().upperFolder());
        find->setText(l10n().findFolderMajorChange());
        find->setToolTip(l10n().findFolderMajorChange());
        m_modeCount->setText(l10n().count());
        m_modeSize->setText(l10n().size());
        m_findButtons[0]->setToolTip(l10n().findTheFolderSmallest());
        m_findButtons[1]->setToolTip(l10n().findTheFolderSmaller());
        m_findButtons[2]->setToolTip(l10n().findTheFolderLarger());
        m_findButtons[3]->setToolTip(l10n().findTheFolderLargest());
    });
    return bar;
}

QWidget *SyncFolderCompareDlg::buildHeader()
{
    auto *header = new QWidget;
    header->setFixedHeight(22);
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, compareColors(currentTheme()).headerBack);
    header->setPalette(pal);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(6, 0, 20, 0);
    h->setSpacing(0);
    QList<QLabel *> labels;
    for (int side = 0; side < 2; ++side) {
        auto *name = new QLabel;
        auto *size = new QLabel;
        size->setFixedWidth(kSizeColumn);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *time = new QLabel;
        time->setFixedWidth(kTimeColumn - 10);
        h->addWidget(name, 1);
        h->addWidget(size);
        h->addSpacing(10);
        h->addWidget(time);
        if (side == 0)
            h->addSpacing(kMiddle);
        labels << name << size << time;
    }
    applyTexts(header, [labels] {
        for (int i = 0; i < labels.size(); i += 3) {
            labels[i]->setText(l10n().name());
            labels[i + 1]->setText(l10n().size());
            labels[i + 2]->setText(l10n().dateModified());
        }
    });
    return header;
}

QWidget *SyncFolderCompareDlg::buildStatusLine()
{
    QHBoxLayout *h = nullptr;
    QWidget *line = boldTextBar({&m_leftCounts, &m_middleStatus, &m_rightCounts}, h);
    m_middleStatus->setObjectName(QStringLiteral("compareStatus"));
    m_middleStatus->setAlignment(Qt::AlignCenter);
    m_rightCounts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->setStretch(2, 1);
    return line;
}

QWidget *SyncFolderCompareDlg::buildTransferBar()
{
    QHBoxLayout *h = nullptr;
    QWidget *line = boldTextBar({&m_speedLabel, &m_transferMiddle, &m_progressLabel}, h);
    m_transferMiddle->setObjectName(QStringLiteral("compareTransferStatus"));
    m_progressBar = new QProgressBar;
    m_progressBar->setRange(0, 1000);
    m_progressBar->setFixedWidth(100);
    m_progressBar->setTextVisible(false);
    h->addWidget(m_progressBar);
    m_cancelButton = textButton(QStringLiteral("compareCancelCopies"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        QPointer<SyncFolderCompareDlg> self(this);
        [](QPointer<SyncFolderCompareDlg> self) -> QCoro::Task<void> {
            const bool proceed = co_await showConfirmDialog([] { return l10n().compareTransferCancel(); },
                                                            LocalizedText([] { return l10n().warning(); }),
                                                            LocalizedText([] { return l10n().proceed(); }));
            if (proceed && self)
                self->cancelCopies();
        }(self);
    });
    h->addWidget(m_cancelButton);
    return line;
}

void SyncFolderCompareDlg::copy(FileOperationType direction)
{
    if (transferRunning() || m_rows.selectedCount() == 0)
        return;
    UsageDataCollector::instance().logEvent(direction == FileOperationType::copyToRight
                                                ? QStringLiteral("compare_copy_to_right")
                                                : QStringLiteral("compare_copy_to_left"));
    auto &queue = TransferItemsNotifier::instance();
    queue.clearTransferItems();
    int outside = 0;
    const QList<TransferItem> copies =
        m_rows.planCopies(direction, m_leftRemote, m_rightRemote, m_comparator->srcPath(), m_comparator->dstPath(),
                          &outside);
    if (outside > 0)
        appLogError(QStringLiteral("Compare copy: ") + QString::number(outside)
                    + QStringLiteral(" file(s) not under their compare root were not copied"));
    m_cancelled = false;
    for (const TransferItem &t : copies)
        queue.addTransferItem(m_logSink, t);
    if (!queue.value().transferItems.isEmpty())
        m_phase = TransferState::start;
    m_hover = FileOperationType::none;
    checkTransfer();
}

void SyncFolderCompareDlg::cancelCopies()
{
    TransferItemsNotifier::instance().cancelTransferring();
    m_cancelled = true;
}

void SyncFolderCompareDlg::checkTransfer()
{
    if (!transferRunning()) {
        refresh();
        return;
    }
    const TransferItemsInfo &info = TransferItemsNotifier::instance().value();
    const qint64 total = info.totalSize;
    const qint64 received = info.totalReceivedSize;
    const double progress = total > 0 ? double(received) / double(total) : 0;
    const QString percent = total > 0 ? QString::number(qint64(double(received) * 100 / double(total))) + QLatin1Char('%')
                                      : QStringLiteral("0%");
    const bool allEnded = info.totalCompleteCount == info.totalCount;
    if (allEnded) {
        m_rows.clearSelection();
        if (info.totalErrorCount < 1)
            m_transferStatus = QString::number(info.totalCompleteCount) + QLatin1Char('/')
                + QString::number(info.totalCount) + QLatin1Char(' ') + l10n().copied() + QLatin1Char('.');
        else
            m_transferStatus = QString::number(info.totalCount - info.totalErrorCount) + QLatin1Char('/')
                + QString::number(info.totalCount) + QStringLiteral(", ") + QString::number(info.totalErrorCount)
                + QLatin1Char(' ') + (m_cancelled ? l10n().cancel() : l10n().errors()) + QLatin1Char('.');
    } else {
        m_transferStatus = l10n().copyingItems(std::min(info.totalCount, info.totalCompleteCount + 1), info.totalCount)
            + QLatin1Char('.');
    }
    if (m_rows.applyEndedCopies(info, m_cancelled)) {
        m_reloadHint = true;
        m_list->viewport()->update();
    }
    if (received > 0 || allEnded) {
        m_phase = TransferState::transferring;
        m_progressText = percent + QLatin1Char('(') + readableFileSize(received) + QLatin1Char('/')
            + readableFileSize(total) + QStringLiteral(") ") + l10n().completed() + QLatin1Char('.');
    } else {
        m_progressText = QStringLiteral("Preparing copy") + QString(m_dots, QLatin1Char('.'));
    }
    m_speedLabel->setText(l10n().speed() + QStringLiteral(": ") + displaySpeed(info.totalSpeed) + QStringLiteral(", ")
                          + l10n().timeLeft() + QStringLiteral(": ") + remainingTime(total, received, info.totalSpeed));
    m_progressBar->setValue(int(progress * 1000));
    refresh();
    if (allEnded)
        m_phase = TransferState::finish;
    m_cancelButton->setVisible(transferRunning());
}

void SyncFolderCompareDlg::leaveFinishedTransfer()
{
    const_cast<TransferItemsInfo &>(TransferItemsNotifier::instance().value()).clear();
    m_phase = TransferState::none;
    m_cancelled = false;
    m_hover = FileOperationType::none;
    m_transferStatus.clear();
    m_progressText.clear();
    refresh();
}

QString SyncFolderCompareDlg::displaySpeed(double speed)
{
    if (speed >= 1048576)
        return QString::number(speed / 1048576, 'f', 2) + QStringLiteral(" MB/s");
    if (speed >= 1024)
        return QString::number(speed / 1024, 'f', 2) + QStringLiteral(" kB/s");
    return QString::number(speed, 'f', 2) + QStringLiteral(" B/s");
}

QString SyncFolderCompareDlg::remainingTime(qint64 total, qint64 received, double speed)
{
    qint64 seconds = 0;
    if (received <= total && speed > 0)
        seconds = qint64(std::floor(double(total - received) / speed));
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

void SyncFolderCompareDlg::scrollToPosition(std::optional<int> position)
{
    if (!position || !m_list)
        return;
    QScrollBar *bar = m_list->verticalScrollBar();
    m_list->doItemsLayout(); // the range must cover rows appended since the last layout
    const int target = std::clamp(*position * CompareRowDelegate::kRowHeight - m_list->viewport()->height() / 2 + 13,
                                  bar->minimum(), bar->maximum());
    auto *anim = new QPropertyAnimation(bar, "value", bar);
    anim->setDuration(300);
    anim->setEasingCurve(QEasingCurve::InOutCubic);
    anim->setEndValue(target);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SyncFolderCompareDlg::requestClose()
{
    if (!transferRunning()) {
        if (auto *overlay = qobject_cast<DialogOverlay *>(parentWidget()))
            overlay->close();
        else
            close();
        return;
    }
    QPointer<SyncFolderCompareDlg> self(this);
    [](QPointer<SyncFolderCompareDlg> self) -> QCoro::Task<void> {
        const bool proceed = co_await showConfirmDialog(
            "You will lose the information in the current window, and the Job will be stopped. Do you want to continue?",
            LocalizedText([] { return l10n().warning(); }), LocalizedText([] { return l10n().proceed(); }));
        if (!proceed || !self)
            co_return;
        self->cancelCopies();
        self->m_phase = TransferState::none;
        self->requestClose();
    }(self);
}

void SyncFolderCompareDlg::refresh()
{
    if (!m_topStatus || !m_bottom)
        return;
    const bool running = transferRunning();
    m_topStatus->setText(topStatusText());
    m_busy->setVisible(m_comparing);
    m_stopReload->setText(m_comparing ? l10n().stop() : l10n().reload());
    const CompareColors colors = compareColors(currentTheme());
    m_stopReload->setStyleSheet(m_comparing ? QStringLiteral("color: %1;").arg(colors.stopText.name())
                                : m_reloadHint ? QStringLiteral("color: %1; font-weight: bold;").arg(colors.textButton.name())
                                               : QString());
    m_stopReload->setEnabled(m_comparing || !running);
    m_leftPathLabel->setText(m_leftPath);
    m_rightPathLabel->setText(m_rightPath);
    for (QToolButton *b : std::as_const(m_filterButtons)) {
        b->setIcon(glyph(Glyph(b->property("glyph").toInt()), m_rows.filter(CompareRows::Filter(b->property("filter").toInt()))));
        b->setEnabled(!running);
    }
    m_lower->setEnabled(!running);
    m_upper->setEnabled(!running);
    const bool canCopy = m_rows.selectedCount() > 0 && !running;
    m_copyRight->setEnabled(canCopy);
    m_copyLeft->setEnabled(canCopy);
    m_modeCount->setChecked(m_rows.findMode() == CompareRows::FindMode::count);
    m_modeSize->setChecked(m_rows.findMode() == CompareRows::FindMode::size);
    styleModePart(m_modeCount, true);
    styleModePart(m_modeSize, false);
    for (QToolButton *b : std::as_const(m_findButtons))
        b->setEnabled(!running);
    m_slider->setEnabled(!running && !m_rows.ranked().isEmpty());
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(std::lround(m_rows.sliderValue() * 1000)));
    m_sliderLow->setText(m_rows.smallestPercent());
    const auto counts = [](const CompareRows::SideCounts &c) {
        return QString::number(c.folders) + QLatin1Char(' ') + l10n().folder() + QStringLiteral(", ")
            + QString::number(c.files) + QLatin1Char(' ') + l10n().files() + QStringLiteral(", ")
            + readableFileSize(c.bytes);
    };
    m_leftCounts->setText(counts(m_rows.left()));
    m_rightCounts->setText(counts(m_rows.right()));
    m_middleStatus->setText(statusText());
    m_transferMiddle->setText(m_transferStatus);
    m_progressLabel->setText(m_progressText);
    m_cancelButton->setText(l10n().cancel());
    m_cancelButton->setVisible(running);
    m_bottom->setCurrentIndex(m_phase == TransferState::none ? 0 : 1);
}

} // namespace vantrel
