/*
 * Presents stores of job rows as Qt table models, and draws and handles them through one shared
 * delegate and view. The base model checks an index and answers what is common to the tables; the
 * rest goes to the concrete model's cell(), which reads the row store directly. Besides text,
 * cells answer custom roles for buttons, progress, icons and selectable text, and the delegate
 * chooses what to draw or open from those roles. Changes in a store arrive as signals and are
 * passed on as model signals. A click leaves as buttonPressed or wholeTextRequested, or opens a
 * read-only text field over the cell.
 */
#include "gui/jobs/job_tables.h"

#include "core/engine/fetch_remote_list.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"
#include "gui/widgets/remote_icon.h"
#include "gui/widgets/tinted_icon.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace vantrel {

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignVCenter | Qt::AlignLeft;
constexpr Qt::Alignment kRight = Qt::AlignVCenter | Qt::AlignRight;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;
// The whole text of a cell opened over the rows below: its margin and least width.
constexpr int kWholeTextMargin = 4;
constexpr int kWholeTextMinWidth = 360;

// A blank heading, for the expand column whose cells hold a button and no text.
LocalizedText none() { return LocalizedText(QString()); }

// The height of `text` as a plain-text editor lays it out in lines of `lineWidth`: each
// line of the text a paragraph, wrapped at word boundaries (anywhere in a word longer than
// the line), every line with its leading, rounded up.
int plainTextHeight(const QFont &font, const QString &text, int lineWidth)
{
    // The same wrap mode as the editor made in createEditor(). If the two differ, the height
    // measured here no longer fits what the editor shows.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    // An empty paragraph still yields one line from createLine(), so blank lines in the text count
    // towards the height.
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Leading and width are set before the height is read: the width is what breaks the
            // text into this line, and height() includes the leading only once it is switched on.
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            height += line.height();
        }
        layout.endLayout();
    }
    // Rounded up, since a height cut down to whole pixels could clip the last line.
    return qCeil(height);
}

} // namespace

QIcon jobIcon(const QString &name) { return QIcon(QStringLiteral(":/icons/jobs/%1.svg").arg(name)); }

// Maps a job's type label to the name of its icon. The match is exact and case-sensitive on these
// English labels, so a translated or unknown label gets the "copy" icon.
QString jobTypeIconName(const QString &typeLabel)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("Copy"), QStringLiteral("copy")},         {QStringLiteral("Move"), QStringLiteral("move")},
        {QStringLiteral("Download"), QStringLiteral("download")}, {QStringLiteral("Delete"), QStringLiteral("delete")},
        {QStringLiteral("Sync"), QStringLiteral("sync")},         {QStringLiteral("Upload"), QStringLiteral("upload")},
        {QStringLiteral("Rename"), QStringLiteral("rename")}};
    return names.value(typeLabel, QStringLiteral("copy"));
}

// Keeps a plain pointer to the row store, which therefore has to outlive the model's use. The
// column list fixes the order of the columns, and the column numbers that cell() tests must follow
// that order.
JobTableModel::JobTableModel(JobTableRows *rows, QList<JobColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows), m_columns(std::move(columns))
{
    // The store has to signal before it changes its rows and again afterwards: Qt requires
    // beginResetModel() and endResetModel() as a pair around the change, or views keep indexes
    // into rows that are gone.
    connect(rows, &JobTableRows::aboutToReset, this, [this] { beginResetModel(); });
    connect(rows, &JobTableRows::wasReset, this, [this] { endResetModel(); });
    // Both row numbers are inclusive, and the signal spans all columns, so a changed row is
    // redrawn whole.
    connect(rows, &JobTableRows::rowsChanged, this, [this](int first, int last) {
        Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1));
    });
    // Headings are functions called anew in headerData(), so announcing a header change is enough
    // to make the view fetch the current texts.
    applyTexts(this, [this] { Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); });
}

// A valid parent means a cell is asked for its children. A flat table has none, so both counts are
// 0 there; expanded child jobs are ordinary rows of the store.
int JobTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows->count(); }
int JobTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant JobTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].header();
    if (role == Qt::TextAlignmentRole)
        return int(m_columns[section].align);
    return {};
}

// Answers the roles that are common to the tables and leaves the others to cell(). The bounds
// check here is what lets the cell() methods index their row lists without checking again.
QVariant JobTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(m_columns[index.column()].align);
    if (role == StripedRole)
        return true;
    // The delegate shortens long text with an ellipsis, so the tooltip carries the display text
    // uncut. An invalid value for empty text keeps an empty tooltip from being offered.
    if (role == Qt::ToolTipRole) {
        const QVariant text = cell(index.row(), index.column(), Qt::DisplayRole);
        return text.toString().isEmpty() ? QVariant() : text;
    }
    return cell(index.row(), index.column(), role);
}

// QAbstractItemView::edit() refuses a cell that is not flagged editable, so selectable text needs
// this flag to open its field. The fields are read-only: the flag does not let the user change a
// value.
Qt::ItemFlags JobTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.data(SelectableTextRole).toBool())
        f |= Qt::ItemIsEditable;
    return f;
}

// The list is positional: an entry's place has to match the enumerator that cell() uses for it, so
// a column is moved or added in both. With a width above 0 in every entry, applyWidths() lets the
// last column take any spare room.
TransferringModel::TransferringModel(TransferringRows *rows, QObject *parent)
    : JobTableModel(rows,
                    {{none(), 50, kCentre},
                     {[] { return l10n().job(); }, 110, kCentre},
                     {[] { return l10n().source(); }, 190, kLeft},
                     {[] { return l10n().destination(); }, 190, kLeft},
                     {[] { return l10n().receivedSize(); }, 140, kRight},
                     {[] { return l10n().speed(); }, 90, kRight},
                     {[] { return l10n().progress(); }, 130, kCentre},
                     {[] { return l10n().percentage(); }, 100, kCentre},
                     {[] { return l10n().timeLeft(); }, 80, kCentre},
                     {[] { return l10n().jobId(); }, 70, kCentre},
                     {[] { return l10n().cancel(); }, 80, kCentre}},
                    parent)
{
}

// Supplies the values of a running transfer. Child rows leave out the type, the job number and the
// buttons, so these appear once, on the parent row.
QVariant TransferringModel::cell(int row, int column, int role) const
{
    const JobStatsItemContent &r = rows()->rows()[row];
    if (role == ButtonSizeRole)
        return 18;
    // A non-empty name makes the delegate draw a button in place of text and react to a click, so
    // an empty answer is also what makes a cell inert.
    if (role == ButtonIconRole) {
        if (r.isChild)
            return {};
        if (column == expand)
            return r.expanded ? QStringLiteral("collapse") : QStringLiteral("expand");
        if (column == cancel)
            return QStringLiteral("cancel");
        return {};
    }
    if (role == TypeIconRole)
        return column == job && !r.isChild ? jobTypeIconName(r.typeName) : QVariant();
    // The delegate draws a bar wherever this role is valid, even at 0, so the other columns have
    // to answer with an invalid value and not with zero.
    if (role == ProgressRole)
        return column == progress ? QVariant(r.getProgress()) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case job: return r.isChild ? QString() : r.typeName;
    case source: return r.getSrcRemotePath();
    case destination: return r.getDstRemotePath();
    case received: return r.receivedSize() + QStringLiteral("/ ") + r.displaySize();
    case speed: return r.displaySpeed();
    case percentage: return r.displayPercentage();
    case timeLeft: return r.getRemainingTime();
    case jobId: return r.isChild ? QString() : QString::number(r.jobId);
    default: return {};
    }
}

// As in the other tables, the entries stand in the order of the column enumerators used in cell().
CompletedModel::CompletedModel(CompletedRows *rows, QObject *parent)
    : JobTableModel(rows,
                    {{none(), 50, kCentre},
                     {[] { return l10n().job(); }, 110, kCentre},
                     {[] { return l10n().source(); }, 200, kLeft},
                     {[] { return l10n().destination(); }, 200, kLeft},
                     {[] { return l10n().status(); }, 100, kCentre},
                     {[] { return l10n().startedAt(); }, 165, kCentre},
                     {[] { return l10n().timeSpent(); }, 110, kCentre},
                     {[] { return l10n().files(); }, 80, kRight},
                     {[] { return l10n().size(); }, 90, kRight},
                     {[] { return l10n().speed(); }, 100, kRight},
                     {[] { return l10n().jobId(); }, 75, kCentre},
                     {[] { return l10n().delete_(); }, 90, kCentre}},
                    parent)
{
}

// Supplies the values of a finished job. Child rows have no type, number or buttons, but they keep
// their own status, times and sizes.
QVariant CompletedModel::cell(int row, int column, int role) const
{
    const TransferredJobContent &r = rows()->rows()[row];
    if (role == ButtonSizeRole)
        return column == remove ? 15 : 18;
    if (role == ButtonIconRole) {
        if (r.isChild)
            return {};
        if (column == expand)
            return r.expanded ? QStringLiteral("collapse") : QStringLiteral("expand");
        if (column == remove)
            return QStringLiteral("delete");
        return {};
    }
    if (role == TypeIconRole)
        return column == job && !r.isChild ? jobTypeIconName(r.typeName) : QVariant();
    // Compares with the exact text "Success"; any other status is drawn in the error colour. A
    // change to that wording in the row class would colour successful jobs as errors too.
    if (role == Qt::ForegroundRole && column == status && r.statusText() != QLatin1String("Success"))
        return currentTheme().error;
    // A status can be a long message in a 100-pixel column. The first role lets it be opened for
    // selecting, the second lets it unfold over the rows below when it does not fit.
    if (role == SelectableTextRole || role == WholeTextRole)
        return column == status;
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case job: return r.isChild ? QString() : r.typeName;
    case source: return r.getSrcRemotePath();
    case destination: return r.getDstRemotePath();
    case status: return r.statusText();
    case startedAt: return r.getFormattedStartTime();
    case timeSpent: return r.elapsedTime;
    case files: return r.getFiles();
    case size: return r.displaySize();
    case speed: return r.displaySpeed();
    case jobId: return r.isChild || r.jobId < 0 ? QString() : QString::number(r.jobId); // < 0: never started
    default: return {};
    }
}

// The numbers 0 to 4 in cell() are positions in this list. Details has width 0 and takes what the
// others leave: they use 220 + 110 + 120 + 350 = 800 pixels, so a 1200-pixel view gives it 400.
LogModel::LogModel(LogRows *rows, QObject *parent)
    : JobTableModel(rows,
                    {{[] { return l10n().time(); }, 220, kLeft, true},
                     {[] { return l10n().eventType(); }, 110, kCentre},
                     {[] { return l10n().jobType(); }, 120, kCentre},
                     {[] { return l10n().message(); }, 350, kLeft},
                     {[] { return l10n().details(); }, 0, kLeft}},
                    parent)
{
}

// Sorting is done in the row store, which then signals the change back to the model. Requests for
// columns other than the time are ignored, in step with the one sortable entry above.
void LogModel::sort(int column, Qt::SortOrder order)
{
    if (column == 0)
        rows()->sortByTime(order);
}

QVariant LogModel::cell(int row, int column, int role) const
{
    const JobStateLogItem &r = rows()->rows()[row];
    if (role == Qt::ForegroundRole && column == 1 && r.eventType == QLatin1String("ERROR"))
        return currentTheme().error;
    if (role == SelectableTextRole)
        return column == 3 || column == 4;
    // Marks a details cell that shows only a part of its text. The view tests this role before
    // SelectableTextRole, so a click asks for the whole text and does not open a field on the
    // shortened one.
    if (role == PartTextRole)
        return column == 4 && !r.complete;
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case 0: return r.timestampText();
    case 1: return r.eventType;
    case 2: return r.jobType;
    case 3: return LogRows::messageText(r);
    case 4: {
        // The summary, never the whole details: a row is laid out on every repaint.
        if (r.complete)
            return r.summary;
        // Counts are written with the digit grouping of the default locale, so 12345 lines read
        // "12,345" in English. The tooltip uses this same shortened text.
        const QLocale locale;
        return r.summary + QLatin1Char(' ')
            + l10n().logEntryMore(locale.toString(qlonglong(r.lineCount)), locale.toString(qlonglong(r.details.size())));
    }
    default: return {};
    }
}

// Positions here are also the column numbers passed on to sortBy(), so moving an entry changes
// both what cell() shows and what a header click sorts by.
JobListModel::JobListModel(JobListRows *rows, QObject *parent)
    : JobTableModel(rows,
                    {{none(), 50, kCentre},
                     {[] { return l10n().jobName(); }, 230, kLeft, true},
                     {[] { return l10n().source(); }, 220, kLeft, true},
                     {[] { return l10n().destination(); }, 220, kLeft, true},
                     {[] { return l10n().lastExecution(); }, 170, kLeft, true},
                     {[] { return l10n().createdAt(); }, 170, kCentre, true},
                     {[] { return l10n().history(); }, 80, kCentre}},
                    parent)
{
}

void JobListModel::sort(int column, Qt::SortOrder order) { rows()->sortBy(column, order); }

// Supplies one row of the visible job list. A row whose job has a non-empty target list shows
// title, source and icons; the other rows show their destination, and so read as further targets
// of the job above.
QVariant JobListModel::cell(int row, int column, int role) const
{
    const Job &j = rows()->shown()[row];
    const bool parentRow = !j.anotherAddTargetList().isEmpty();
    if (role == StripedRole)
        return false;
    // The selection is kept as a job id, not a row number, so the highlight stays with its job
    // when sorting or expanding moves the rows. Child jobs are never highlighted.
    if (role == SelectedRowRole)
        return !j.isChildJob() && j.id() == rows()->selectedJobId();
    if (role == ButtonSizeRole)
        return 18;
    if (role == ButtonIconRole) {
        // Jobs without children get no chevron, hence no button to press. The arrow points up
        // while the job is expanded.
        if (column == expand && rows()->hasChildren(j))
            return rows()->isExpanded(j.id()) ? QStringLiteral("chevron_up") : QStringLiteral("chevron_down");
        if (column == history)
            return QStringLiteral("history");
        return {};
    }
    if (role == IconLineRole && column == name && parentRow) {
        // The remote list may not be available. The question mark then stands in for the icon, as
        // it does for a remote that has no image.
        const FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
        auto iconOf = [remotes](const QString &remote) {
            QImage img = remotes ? remoteIconImage(remotes->getRemoteItem(remote), 30) : QImage();
            if (img.isNull())
                img = tintedPixmap(jobIcon(QStringLiteral("question")), 30, kGrey400).toImage();
            return img;
        };
        // The icons read from left to right as the job runs: source, arrow, destination, then the
        // children's destinations. A job with two children gives five images. They are made at 30
        // pixels and drawn at 24.
        QList<QImage> line{iconOf(j.srcRemote()),
                           tintedPixmap(jobIcon(j.isTwoWay() ? QStringLiteral("arrow_both") : QStringLiteral("arrow_right")),
                                        30, kGrey400)
                               .toImage(),
                           iconOf(j.dstRemote())};
        for (const Job &child : rows()->childrenOf(j))
            line << iconOf(child.dstRemote());
        return QVariant::fromValue(line);
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case name: return parentRow ? j.title() : QString();
    // Written as remote:path, for example "a:b/c" for remote "a" and path "b/c". Without a remote
    // the cell stays blank, so no lone colon appears.
    case source:
        return parentRow && !j.srcRemote().isEmpty() ? j.srcRemote() + QLatin1Char(':') + j.srcPath() : QString();
    case destination: return j.dstRemote().isEmpty() ? QString() : j.dstRemote() + QLatin1Char(':') + j.dstPath();
    case lastExecution: return j.lastExecution();
    case created: return j.created();
    default: return {};
    }
}

// Only the start time and the delete button have a width, 290 pixels together. The six columns
// between them share the rest equally: in an 890-pixel view they get 100 each.
HistoryModel::HistoryModel(HistoryRows *rows, QObject *parent)
    : JobTableModel(rows,
                    {{[] { return l10n().startTime(); }, 210, kLeft, true}, // a whole date and time
                     {[] { return l10n().timeSpent(); }, 0, kCentre, true},
                     {[] { return l10n().status(); }, 0, kCentre, true},
                     {[] { return l10n().totalSize(); }, 0, kCentre, true},
                     {[] { return l10n().speed(); }, 0, kCentre, true},
                     {[] { return l10n().files(); }, 0, kCentre, true},
                     {[] { return l10n().jobType(); }, 0, kCentre, true},
                     {[] { return l10n().delete_(); }, 80, kCentre}},
                    parent)
{
    // A row number means nothing after a reset, so the selection is dropped. This is connected
    // after the base class's handlers and so runs once the reset has ended.
    connect(rows, &JobTableRows::wasReset, this, [this] { m_selected = -1; });
}

void HistoryModel::sort(int column, Qt::SortOrder order) { rows()->sortBy(column, order); }

// Moves the highlight to a row; -1 clears it. The new value is stored before the signals, since
// views may ask for SelectedRowRole as soon as they are told. Both rows are announced, or the old
// one would stay highlighted until its next repaint.
void HistoryModel::select(int row)
{
    const int before = m_selected;
    m_selected = row;
    // The earlier row may lie beyond the end by now, and index() would give an invalid index for
    // it.
    if (before >= 0 && before < rowCount())
        Q_EMIT dataChanged(index(before, 0), index(before, columnCount() - 1));
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QVariant HistoryModel::cell(int row, int column, int role) const
{
    if (role == StripedRole)
        return false;
    if (role == SelectedRowRole)
        return row == m_selected;
    if (role == ButtonSizeRole)
        return 18;
    if (role == ButtonIconRole)
        return column == HistoryRows::remove ? QStringLiteral("delete") : QVariant();
    if (role == Qt::DisplayRole)
        return rows()->text(row, column);
    return {};
}

// Draws the background first, then exactly one kind of content, tested in this order: button,
// progress bar, icon with text, text over a line of icons, plain text. The early returns restore
// the painter themselves, because the view goes on using it for the next cells.
void JobCellDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppTheme &t = currentTheme();
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The selection colour takes the place of the band. It comes from the palette that
    // applyTheme() sets on the view.
    if (index.data(SelectedRowRole).toBool())
        p->fillRect(r, option.palette.color(QPalette::Highlight));
    else if (index.data(StripedRole).toBool())
        p->fillRect(r, index.row() % 2 == 0 ? (t.isDark() ? kGrey900 : kGrey50) : (t.isDark() ? kGrey800 : kGrey100));

    // A colour given by the model wins even on a selected row, so an error stays recognisable
    // there.
    const QColor textColour = index.data(Qt::ForegroundRole).isValid()
                                  ? index.data(Qt::ForegroundRole).value<QColor>()
                                  : (index.data(SelectedRowRole).toBool() ? option.palette.color(QPalette::HighlightedText)
                                                                          : option.palette.color(QPalette::Text));
    // Passed to tintedPixmap() with the icon size, so that icons can be made for the screen's
    // pixel density.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;

    const QString button = index.data(ButtonIconRole).toString();
    if (!button.isEmpty()) {
        const int size = index.data(ButtonSizeRole).toInt();
        const QPixmap pm = tintedPixmap(jobIcon(button), size, t.isDark() ? t.onPrimary : t.primary, dpr);
        p->drawPixmap(QRect(r.center().x() - size / 2, r.center().y() - size / 2, size, size), pm);
        p->restore();
        return;
    }
    if (index.data(ProgressRole).isValid()) {
        const double v = index.data(ProgressRole).toDouble();
        // The bar is 4 pixels high and inset by 8 on both sides. The value is a fraction of its
        // width: a 130-pixel column has a 114-pixel track, and 0.5 fills 57 of it.
        const QRectF bar(r.left() + 8, r.center().y() - 2, r.width() - 16, 4);
        p->setPen(Qt::NoPen);
        QColor track = t.primary;
        track.setAlphaF(0.25);
        p->setBrush(track);
        p->drawRoundedRect(bar, 2, 2);
        p->setBrush(t.primary);
        p->drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * v, bar.height()), 2, 2);
        p->restore();
        return;
    }
    p->setFont(option.font);
    p->setPen(textColour);
    const QString text = index.data(Qt::DisplayRole).toString();
    const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    const QRect inner = r.adjusted(6, 0, -6, 0);
    const QString typeIcon = index.data(TypeIconRole).toString();
    const QList<QImage> line = index.data(IconLineRole).value<QList<QImage>>();
    if (!typeIcon.isEmpty()) {
        const QFontMetrics fm(option.font);
        // The text is shortened first, with 20 pixels set aside for the icon and its gap, so that
        // icon and text can be centred together by their real width.
        const QString shown = fm.elidedText(text, Qt::ElideRight, inner.width() - 20);
        const int w = 16 + 4 + fm.horizontalAdvance(shown);
        // In a 110-pixel column the inner width is 98. Text of 30 pixels makes a block of 50,
        // which starts 24 pixels in. The lower limit of 0 keeps the block at the left edge when
        // the column is too narrow.
        const int x = inner.left() + std::max(0, (inner.width() - w) / 2);
        p->drawPixmap(QRect(x, r.center().y() - 8, 16, 16), tintedPixmap(jobIcon(typeIcon), 16, textColour, dpr));
        p->drawText(QRect(x + 20, r.top(), inner.right() - x - 20, r.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    } else if (!line.isEmpty()) {
        const QFontMetrics fm(option.font);
        // Title, a gap of 4 and icons of 24 pixels are centred in the row as one block.
        const int top = r.center().y() - (fm.height() + 4 + 24) / 2;
        p->drawText(QRect(inner.left(), top, inner.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(text, Qt::ElideRight, inner.width()));
        int x = inner.left();
        for (const QImage &img : line) {
            // An icon that would cross the edge is left out whole, with those after it. At a
            // column width of 230 the inner width is 218, and with a step of 28 pixels seven
            // images fit: source, arrow, destination and four children.
            if (x + 24 > inner.right())
                break;
            p->drawImage(QRect(x, top + fm.height() + 4, 24, 24), img);
            x += 28;
        }
    } else {
        p->drawText(inner, int(align), QFontMetrics(option.font).elidedText(text, Qt::ElideRight, inner.width()));
    }
    p->restore();
}

// Opens a read-only field from which the text can be selected and copied; a null result means no
// editor. Text too wide for its cell gets a wrapping multi-line field if the model allows it,
// otherwise a single line. setEditorData() and updateEditorGeometry() tell the two apart by their
// widget class.
QWidget *JobCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.data(SelectableTextRole).toBool())
        return nullptr;
    const AppTheme &theme = currentTheme();
    const QString text = index.data(Qt::DisplayRole).toString();
    // Measured against the cell less its margins: a 100-pixel column has room for 92 pixels of
    // text before the large field is used.
    if (index.data(WholeTextRole).toBool()
        && QFontMetrics(option.font).horizontalAdvance(text) > option.rect.width() - 2 * kWholeTextMargin) {
        auto *whole = new QPlainTextEdit(parent);
        whole->setObjectName(QStringLiteral("jobCellWholeText"));
        whole->setReadOnly(true);
        whole->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        whole->setFrameShape(QFrame::Box);
        whole->setFont(option.font);
        whole->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        whole->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        whole->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // updateEditorGeometry() counts this same margin when it works out the height, so both use
        // the constant.
        whole->document()->setDocumentMargin(kWholeTextMargin);
        QPalette p = option.palette;
        p.setColor(QPalette::Base, theme.isDark() ? kGrey900 : kGrey50);
        whole->setPalette(p);
        whole->setAutoFillBackground(true);
        return whole;
    }
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("jobCellText"));
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFont(option.font);
    field->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()));
    field->setContentsMargins(2, 0, 2, 0);
    // The view's own base is transparent: the field takes a face of its own.
    QPalette p = option.palette;
    p.setColor(QPalette::Base, theme.isDark() ? kGrey900 : kGrey50);
    field->setPalette(p);
    field->setAutoFillBackground(true);
    return field;
}

// Fills whichever field createEditor() made and selects all of it, so the text can be copied at
// once.
void JobCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *whole = qobject_cast<QPlainTextEdit *>(editor)) {
        whole->setPlainText(index.data(Qt::DisplayRole).toString());
        whole->selectAll();
        return;
    }
    if (auto *field = qobject_cast<QLineEdit *>(editor)) {
        field->setText(index.data(Qt::DisplayRole).toString());
        field->setCursorPosition(0);
        field->selectAll();
    }
}

// A single-line field covers its cell exactly. The multi-line one may grow over its neighbours,
// and is moved left or up as far as needed to stay inside the view.
void JobCellDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    auto *whole = qobject_cast<QPlainTextEdit *>(editor);
    if (!whole || !editor->parentWidget()) {
        editor->setGeometry(option.rect);
        return;
    }
    // As wide as the cell, at least a readable width where the view has it, and as tall
    // as the wrapped text, within the view.
    const QRect view = editor->parentWidget()->rect();
    // Limiting the width to the view also keeps the clamp below valid, since its upper bound must
    // not fall under its lower one.
    const int width = std::min(std::max(option.rect.width(), kWholeTextMinWidth), view.width());
    // QRect::right() is the last pixel inside, hence the + 1. In a 900-pixel view a cell at 800
    // gets a field 360 wide, moved left to 540.
    const int left = std::clamp(option.rect.left(), view.left(), view.right() + 1 - width);
    const int frame = 2 * whole->frameWidth();
    // The width left for text is the field's width less frame and margins. It has to equal what
    // the editor itself wraps at, or the line count differs.
    const int wrapped = plainTextHeight(option.font, index.data(Qt::DisplayRole).toString(),
                                        width - frame - 2 * kWholeTextMargin);
    const int wanted = std::max(option.rect.height(), wrapped + frame + 2 * kWholeTextMargin + 2);
    // With a wanted height of 102 in a view 400 high, a cell at 350 gets its field at 298. In a
    // view 80 high the top stops at 0, and the height is then cut to 80, the case that needs the
    // scroll bar.
    const int top = std::max(view.top(), std::min(option.rect.top(), view.bottom() + 1 - wanted));
    const int height = std::min(wanted, view.bottom() + 1 - top);
    // A scroll bar only where the view cuts the text: one shown before the text is laid out
    // at its width would narrow the lines and push the last one out of sight.
    whole->setVerticalScrollBarPolicy(height < wanted ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    editor->setGeometry(left, top, width, height);
}

// Turns a left-button release inside a button cell into buttonPressed and consumes the event.
// Cells without a button icon, and releases outside the cell, take the default handling.
bool JobCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease && !index.data(ButtonIconRole).toString().isEmpty()) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint())) {
            Q_EMIT buttonPressed(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Sets up a table without Qt's own selection, focus or edit triggers: the highlight comes from the
// model's SelectedRowRole, and fields open only through the click handler below. The model is set
// first, because applyWidths() reads its columns.
JobTableView::JobTableView(JobTableModel *model, int rowHeight, QWidget *parent)
    : QTableView(parent), m_delegate(new JobCellDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    // Rows keep the given height whatever they hold; long text is shortened and not wrapped.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFixedHeight(32);
    horizontalHeader()->setSectionsClickable(true);
    bool anySortable = false;
    for (const JobColumn &c : model->columns())
        anySortable = anySortable || c.sortable;
    if (anySortable) {
        horizontalHeader()->setSortIndicatorShown(true);
        // The header moves its indicator itself before it reports the click (a column not
        // sorted yet turns ascending, the sorted one flips): the order is decided here,
        // from the sort in force, and the indicator set to it.
        connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this, model](int section) {
            // A click on an unsortable column has already moved the arrow, so it is put back to
            // the sort in force and the rows stay as they are.
            if (section < 0 || section >= model->columns().size() || !model->columns()[section].sortable) {
                horizontalHeader()->setSortIndicator(m_sortSection, m_sortOrder);
                return;
            }
            // The old section is compared before it is overwritten below. Clicking column 1 twice
            // gives ascending, then descending; column 4 after that starts ascending again. With
            // the two assignments swapped, a new column would take over the flip.
            m_sortOrder = m_sortSection == section && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                       : Qt::AscendingOrder;
            m_sortSection = section;
            horizontalHeader()->setSortIndicator(section, m_sortOrder);
            model->sort(section, m_sortOrder);
        });
        // Section -1 shows no arrow, so none appears before the first sort by a click.
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    applyWidths();
    applyTheme();
    connect(&ThemeController::instance(), &ThemeController::changed, this, &JobTableView::applyTheme);
    // The part-text test comes first because such a cell is selectable as well, and would
    // otherwise open a field with only the shortened text.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.data(PartTextRole).toBool())
            Q_EMIT wholeTextRequested(index);
        else if (index.data(SelectableTextRole).toBool())
            edit(index);
    });
}

// Applies the model's column widths, where 0 means a share of the free space. Either all columns
// are fixed and the last one stretches, or the columns without a width do.
void JobTableView::applyWidths()
{
    const auto *m = static_cast<JobTableModel *>(model());
    int fixedCount = 0;
    for (int i = 0; i < m->columns().size(); ++i) {
        const int w = m->columns()[i].width;
        if (w > 0) {
            setColumnWidth(i, w);
            ++fixedCount;
        }
    }
    // Fixed widths that do not fill the view: the last column takes the rest, so the rows'
    // bands and the header reach the right edge.
    horizontalHeader()->setStretchLastSection(fixedCount == m->columns().size());
    // Columns with a width stay adjustable by the user, while the header itself sizes the
    // stretched ones.
    if (fixedCount < m->columns().size()) {
        // Columns without a width share what is left of the view.
        for (int i = 0; i < m->columns().size(); ++i)
            horizontalHeader()->setSectionResizeMode(i, m->columns()[i].width > 0 ? QHeaderView::Interactive
                                                                                 : QHeaderView::Stretch);
    }
}

// Puts the current theme into the view's palette, font and header. It runs once at construction
// and again on each theme change. The delegate reads text and highlight colours from this palette,
// so they have to be set here to reach the cells.
void JobTableView::applyTheme()
{
    const AppTheme &t = currentTheme();
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, t.isDark() ? QColor(Qt::white) : t.onSurface);
    QColor highlight = t.primary;
    // A quarter of full strength, so the highlight tints the row and the text on it stays
    // readable.
    highlight.setAlphaF(0.25);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, t.isDark() ? QColor(Qt::white) : t.onSurface);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    // The header band takes the theme's colour, as its text does: left to the style it
    // stays light in the dark theme, under white text.
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView{background:%3;border:none;}"
                       "QHeaderView::section{background:transparent;border:none;border-bottom:1px solid %1;"
                       "padding:0 6px;font-weight:600;color:%2;}")
            .arg(t.divider.name(QColor::HexArgb), (t.isDark() ? QColor(Qt::white) : t.onSurface).name(),
                 (t.isDark() ? kGrey800 : kGrey100).name()));
    QFont f = t.font();
    setFont(f);
    // Band, icon and progress colours are read from the theme while painting and are not part of
    // the palette, so a repaint is requested explicitly.
    viewport()->update();
}

} // namespace vantrel
