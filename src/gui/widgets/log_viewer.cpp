/*
 * Shows the application log as a filtered list of cards that follows new entries. The logger's
 * signals feed LogHistoryModel, which gathers entries and appends them in batches; LogFilterModel
 * narrows its rows by level and search text, and LogCardDelegate measures and paints what is left.
 * Model and delegate share the serial of an entry: the delegate keeps heights under it, and the
 * model tells the delegate which serials to forget when old rows go. Clearing goes through the
 * logger, whose signal makes the model reload.
 */
#include "gui/widgets/log_viewer.h"

#include "core/common/app_log.h"
#include "gui/style/theme.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHash>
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

enum Roles { LevelRole = Qt::UserRole + 1, TimeRole, MessageRole, SerialRole };

// Levels without a branch of their own, "debug" among them, get the colour `other`.
QColor levelColor(const QString &level)
{
    const LogViewerColors &c = logViewerColors();
    if (level == QLatin1String("verbose"))
        return c.verbose;
    if (level == QLatin1String("error") || level == QLatin1String("critical"))
        return c.error;
    if (level == QLatin1String("warning"))
        return c.warning;
    if (level == QLatin1String("info"))
        return c.info;
    return c.other;
}

// Each entry is a card: the level and the time on a head line over the message, which
// wraps. A card's height is measured once for the list's width and kept (by the entry's
// serial), so that appending to a long list lays out only the new cards.
class LogCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width = option.rect.width();
        // Kept heights hold for one width and one font only, so a change of either drops them all.
        if (width != m_width || option.font != m_font) {
            m_heights.clear();
            m_width = width;
            m_font = option.font;
        }
        const quint64 serial = index.data(SerialRole).toULongLong();
        auto it = m_heights.constFind(serial);
        if (it == m_heights.constEnd()) {
            const QFontMetrics fm(option.font);
            // 24 is what paint() takes off the sides, 4 for the card and 8 for the text on each.
            // The floor of 100 keeps a very narrow list from wrapping into endlessly tall cards.
            const int w = std::max(100, width - 24);
            const QRect r = fm.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, index.data(MessageRole).toString());
            // Message, head line and 22 pixels for the gaps. With a line height of 16 and a
            // message of two lines, 32 + 16 + 22 = 70; paint() then has 38 pixels for the 32 of
            // text. Change the insets there and these numbers together.
            it = m_heights.insert(serial, r.height() + fm.height() + 22);
        }
        return {width, *it};
    }

    // Const, with the cache mutable, because sizeHint() is const and the model holds a pointer to
    // a const delegate.
    void forget(quint64 serial) const { m_heights.remove(serial); }
    void forgetAll() const { m_heights.clear(); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const LogViewerColors &colors = logViewerColors();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(4, 3, -4, -3);
        QPainterPath path;
        path.addRoundedRect(card, 6, 6);
        p->fillPath(path, colors.card);
        const QString level = index.data(LevelRole).toString();
        const QFontMetrics fm(option.font);
        QRectF head = card.adjusted(8, 4, -8, 0);
        head.setHeight(fm.height());
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(levelColor(level));
        p->drawText(head, Qt::AlignLeft | Qt::AlignVCenter, level.toUpper());
        p->setFont(option.font);
        p->setPen(colors.time);
        p->drawText(head, Qt::AlignRight | Qt::AlignVCenter, index.data(TimeRole).toString());
        p->setPen(level == QLatin1String("verbose") ? colors.verbose : colors.text);
        // Starts below the head line; its width must equal the one sizeHint() wrapped the message
        // at, or the text could need more lines than were measured.
        const QRectF body = card.adjusted(8, 6 + fm.height(), -8, -4);
        p->drawText(body, Qt::TextWordWrap, index.data(MessageRole).toString());
        p->restore();
    }

private:
    mutable QHash<quint64, int> m_heights;
    mutable int m_width = -1;
    mutable QFont m_font;
};
} // namespace

// The rows of the log history. New entries are gathered during a turn of the event loop
// and appended as one insert (a burst of thousands costs one), the oldest rows removed
// as the history drops them; only clearing resets the model.
class LogHistoryModel : public QAbstractListModel {
public:
    explicit LogHistoryModel(QObject *parent) : QAbstractListModel(parent)
    {
        reload();
        // A single shot of 0 ms fires once the event loop is reached again. Each entry restarts
        // it, so a burst still ends in one flush().
        m_flush.setSingleShot(true);
        m_flush.setInterval(0);
        connect(&m_flush, &QTimer::timeout, this, &LogHistoryModel::flush);
        connect(&Global::logger(), &AppLogger::entryAdded, this, [this](const LogEntry &e) {
            m_pending.push_back(e);
            m_flush.start();
        });
        connect(&Global::logger(), &AppLogger::cleared, this, &LogHistoryModel::reload);
    }

    void reload()
    {
        // The rows are rebuilt from the history, so a flush still due must not append its entries
        // on top of them.
        m_flush.stop();
        m_pending.clear();
        beginResetModel();
        const auto history = Global::logger().history(); // a copy, taken under the log's lock
        // Serials go on counting across a reset, so a new row never takes the number of an earlier
        // one, and with it a wrong kept height.
        m_rows.clear();
        for (const LogEntry &e : history)
            m_rows.push_back({e, m_nextSerial++});
        endResetModel();
    }

    // Appends what came since the last turn and keeps the list as long as the history.
    void flush()
    {
        if (m_pending.empty())
            return;
        const size_t cap = size_t(AppLogger::kMaxEntries);
        std::vector<LogEntry> pending;
        // Emptied before the views are told of any change, so that an entry logged meanwhile waits
        // for the next flush instead of altering this batch.
        pending.swap(m_pending);
        // Of a batch longer than the cap only the newest entries are kept; the others would be
        // removed again at once.
        if (pending.size() > cap)
            pending.erase(pending.begin(), pending.end() - qsizetype(cap));
        const size_t total = m_rows.size() + pending.size();
        if (total > cap) {
            // With a cap of 5, 4 rows and 3 pending entries, the total is 7 and the 2 oldest rows
            // go; the new ones then take rows 2 to 4.
            const int drop = int(std::min(total - cap, m_rows.size()));
            if (drop > 0) {
                // Announced while the rows still exist, as Qt's models require; the filter model
                // keeps its own mapping and relies on it.
                beginRemoveRows({}, 0, drop - 1);
                for (int i = 0; i < drop; ++i) {
                    // Without this the delegate would keep a height for every entry ever measured.
                    if (m_delegate)
                        m_delegate->forget(m_rows.front().serial);
                    m_rows.pop_front();
                }
                endRemoveRows();
            }
        }
        // Taken after the removal, which has shifted the rows.
        const int first = int(m_rows.size());
        beginInsertRows({}, first, first + int(pending.size()) - 1);
        for (LogEntry &e : pending)
            m_rows.push_back({std::move(e), m_nextSerial++});
        endInsertRows();
    }

    // The delegate is not owned here; while it is null, flush() removes rows without telling
    // anyone.
    void setDelegate(const LogCardDelegate *delegate) { m_delegate = delegate; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return {};
        const Row &r = m_rows[size_t(index.row())];
        const LogEntry &e = r.entry;
        switch (role) {
        case Qt::DisplayRole:
            // The line that copyVisible() puts on the clipboard, such as "14:03:07 [info]
            // started".
            return QStringLiteral("%1 [%2] %3").arg(e.time.toString(QStringLiteral("HH:mm:ss")), e.level, e.message);
        case LevelRole: return e.level;
        case TimeRole: return e.time.toString(QStringLiteral("HH:mm:ss"));
        case MessageRole: return e.message;
        case SerialRole: return QVariant::fromValue(r.serial);
        default: return {};
        }
    }

private:
    struct Row {
        LogEntry entry;
        // Stays with the entry while its row number falls as older rows are removed.
        quint64 serial;
    };
    std::deque<Row> m_rows;
    std::vector<LogEntry> m_pending;
    quint64 m_nextSerial = 0;
    const LogCardDelegate *m_delegate = nullptr;
    QTimer m_flush;
};

// Both conditions must hold, and an empty one lets every row pass. The level must match exactly;
// the search text may stand anywhere in the message, in either case, but is not looked for in the
// level or the time.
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
    const LogViewerColors &colors = logViewerColors();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors.background);
    pal.setColor(QPalette::Base, colors.background);
    pal.setColor(QPalette::WindowText, colors.text);
    pal.setColor(QPalette::Text, colors.text);
    pal.setColor(QPalette::Button, colors.card);
    pal.setColor(QPalette::ButtonText, colors.text);
    pal.setColor(QPalette::PlaceholderText, colors.time);
    setPalette(pal);

    m_filter->setSourceModel(m_model);
    m_list->setModel(m_filter);
    auto *delegate = new LogCardDelegate(m_list);
    m_model->setDelegate(delegate);
    // Reloaded rows get new serials, so the old heights would never be asked for again.
    connect(m_model, &QAbstractItemModel::modelReset, delegate, [delegate] { delegate->forgetAll(); });
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setWordWrap(true);
    m_list->setPalette(pal);

    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    // The empty data is what setLevel() takes as no filter.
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
    // Empties the application's log itself, not just this view.
    connect(clear, &QPushButton::clicked, this, [] { Global::logger().clear(); });
    // setSourceModel() above connected the filter first, so it has taken in the new rows by the
    // time the list scrolls.
    connect(m_model, &QAbstractItemModel::modelReset, m_list, &QListView::scrollToBottom);
    connect(m_model, &QAbstractItemModel::rowsInserted, m_list, &QListView::scrollToBottom);
    // The first rows were loaded in the model's constructor, before these connections existed; the
    // delay lets the list be laid out first.
    QTimer::singleShot(0, m_list, &QListView::scrollToBottom);
}

int LogViewerWidget::visibleEntryCount() const { return m_filter->rowCount(); }

void LogViewerWidget::copyVisible()
{
    QStringList lines;
    // Goes through the filter, so it copies the rows that match, including those scrolled out of
    // view.
    for (int r = 0; r < m_filter->rowCount(); ++r)
        lines << m_filter->index(r, 0).data(Qt::DisplayRole).toString();
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

} // namespace vantrel
