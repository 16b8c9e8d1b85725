#include "gui/widgets/log_viewer.h"

#include "core/common/app_log.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {
const QColor kBackground = QColor::fromRgba(0xFF212121);
const QColor kCard = QColor::fromRgba(0xFF313131);
const QColor kText = Qt::white;
const QColor kVerbose = QColor::fromRgba(0xFFFFEB3B);

enum Roles { LevelRole = Qt::UserRole + 1, TimeRole, MessageRole };

QColor levelColor(const QString &level)
{
    if (level == QLatin1String("verbose"))
        return kVerbose;
    if (level == QLatin1String("error") || level == QLatin1String("critical"))
        return QColor::fromRgba(0xFFEF5350);
    if (level == QLatin1String("warning"))
        return QColor::fromRgba(0xFFFFA726);
    if (level == QLatin1String("info"))
        return QColor::fromRgba(0xFF64B5F6);
    return QColor::fromRgba(0xFFBDBDBD);
}

class LogCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetrics fm(option.font);
        const int w = std::max(100, option.rect.width() - 24);
        const QRect r = fm.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap,
                                        index.data(MessageRole).toString());
        return {option.rect.width(), r.height() + fm.height() + 22};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(4, 3, -4, -3);
        QPainterPath path;
        path.addRoundedRect(card, 6, 6);
        p->fillPath(path, kCard);
        const QString level = index.data(LevelRole).toString();
        const QColor levelCol = levelColor(level);
        const QFontMetrics fm(option.font);
        QRectF head = card.adjusted(8, 4, -8, 0);
        head.setHeight(fm.height());
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(levelCol);
        p->drawText(head, Qt::AlignLeft | Qt::AlignVCenter, level.toUpper());
        p->setFont(option.font);
        p->setPen(QColor(0x9E, 0x9E, 0x9E));
        p->drawText(head, Qt::AlignRight | Qt::AlignVCenter, index.data(TimeRole).toString());
        p->setPen(level == QLatin1String("verbose") ? kVerbose : kText);
        const QRectF body = card.adjusted(8, 6 + fm.height(), -8, -4);
        p->drawText(body, Qt::TextWordWrap, index.data(MessageRole).toString());
        p->restore();
    }
};
} // namespace

class LogHistoryModel : public QAbstractListModel {
public:
    explicit LogHistoryModel(QObject *parent) : QAbstractListModel(parent)
    {
        reload();
        // Entries come one at a time and in bursts: redraw once per turn of the loop.
        m_refresh.setSingleShot(true);
        m_refresh.setInterval(0);
        connect(&m_refresh, &QTimer::timeout, this, &LogHistoryModel::reload);
        connect(&Global::logger(), &AppLogger::entryAdded, this, [this] { m_refresh.start(); });
        connect(&Global::logger(), &AppLogger::cleared, this, &LogHistoryModel::reload);
    }

    void reload()
    {
        beginResetModel();
        const auto history = Global::logger().history(); // a copy, taken under the log's lock
        m_entries.assign(history.begin(), history.end());
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_entries.size()))
            return {};
        const LogEntry &e = m_entries[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return QStringLiteral("%1 [%2] %3").arg(e.time.toString(QStringLiteral("HH:mm:ss")), e.level, e.message);
        case LevelRole: return e.level;
        case TimeRole: return e.time.toString(QStringLiteral("HH:mm:ss"));
        case MessageRole: return e.message;
        default: return {};
        }
    }

private:
    std::vector<LogEntry> m_entries;
    QTimer m_refresh;
};

class LogFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setLevel(const QString &level)
    {
        m_level = level;
        invalidateFilter();
    }
    void setNeedle(const QString &needle)
    {
        m_needle = needle;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QModelIndex i = sourceModel()->index(row, 0, parent);
        if (!m_level.isEmpty() && i.data(LevelRole).toString() != m_level)
            return false;
        return m_needle.isEmpty() || i.data(MessageRole).toString().contains(m_needle, Qt::CaseInsensitive);
    }

private:
    QString m_level;
    QString m_needle;
};

LogViewerWidget::LogViewerWidget(QWidget *parent)
    : QWidget(parent), m_model(new LogHistoryModel(this)), m_filter(new LogFilterModel(this)),
      m_list(new QListView(this)), m_search(new QLineEdit(this)), m_level(new QComboBox(this))
{
    setObjectName(QStringLiteral("logViewer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::Base, kBackground);
    pal.setColor(QPalette::WindowText, kText);
    pal.setColor(QPalette::Text, kText);
    pal.setColor(QPalette::Button, kCard);
    pal.setColor(QPalette::ButtonText, kText);
    pal.setColor(QPalette::PlaceholderText, QColor(0x9E, 0x9E, 0x9E));
    setPalette(pal);

    m_filter->setSourceModel(m_model);
    m_list->setModel(m_filter);
    m_list->setItemDelegate(new LogCardDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setWordWrap(true);
    m_list->setPalette(pal);

    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_level->addItem(QStringLiteral("All levels"), QString());
    for (const char *level : {"debug", "info", "warning", "error", "verbose", "critical"})
        m_level->addItem(QString::fromLatin1(level), QString::fromLatin1(level));
    auto *copy = new QPushButton(QStringLiteral("Copy"), this);
    auto *clear = new QPushButton(QStringLiteral("Clear"), this);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(6, 6, 6, 0);
    controls->addWidget(m_search, 1);
    controls->addWidget(m_level);
    controls->addWidget(copy);
    controls->addWidget(clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(controls);
    layout->addWidget(m_list, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) { m_filter->setNeedle(t); });
    connect(m_level, &QComboBox::currentIndexChanged, this,
            [this] { m_filter->setLevel(m_level->currentData().toString()); });
    connect(copy, &QPushButton::clicked, this, &LogViewerWidget::copyVisible);
    connect(clear, &QPushButton::clicked, this, [] { Global::logger().clear(); });
    connect(m_model, &QAbstractItemModel::modelReset, m_list, &QListView::scrollToBottom);
    QTimer::singleShot(0, m_list, &QListView::scrollToBottom);
}

int LogViewerWidget::visibleEntryCount() const { return m_filter->rowCount(); }

void LogViewerWidget::copyVisible()
{
    QStringList lines;
    for (int r = 0; r < m_filter->rowCount(); ++r)
        lines << m_filter->index(r, 0).data(Qt::DisplayRole).toString();
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

} // namespace vantrel
