#include "gui/explorer/folder_picker_dialog.h"

#include "core/common/app_log.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/explorer/folder_listing.h"
#include "gui/style/catalogue.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/tinted_icon.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace vantrel {

namespace {

const QColor kFolderAmber = QColor::fromRgb(0xFF, 0xC1, 0x07);

// A widget that runs an action when pressed with the left button.
class Tappable : public QWidget {
public:
    explicit Tappable(std::function<void()> onTap, QWidget *parent = nullptr) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }
    void setFill(const QColor &c)
    {
        m_fill = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_fill.isValid())
            return;
        QPainter p(this);
        p.fillRect(rect(), m_fill);
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    QColor m_fill;
};

// The tree without the view's own branch marks: each row brings its expand button.
class PickerTreeWidget : public QTreeWidget {
protected:
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
};

// The turning circle of a folder whose listing is under way.
class ProgressCircle : public QWidget {
public:
    explicit ProgressCircle(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(24, 24);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(80);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(currentTheme().primary, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(5, 5, 14, 14), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

QToolButton *makeCloseButton()
{
    auto *b = new QToolButton;
    b->setObjectName(QStringLiteral("pickerClose"));
    b->setIcon(QIcon(QStringLiteral(":/icons/close.svg")));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QWidget *makeTitleRow(QLabel *title, QToolButton *close)
{
    auto *row = new QWidget;
    auto *l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(title, 1);
    l->addWidget(close, 0, Qt::AlignTop);
    return row;
}

QLabel *makeLabel(const LocalizedText &text, int pixelSize)
{
    auto *label = new QLabel;
    applyTexts(label, [label, text] { label->setText(text()); });
    QFont f = currentTheme().font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    followOnSecondaryText(label);
    return label;
}

} // namespace

// --- FolderPickerTree -----------------------------------------------------------------

FolderPickerTree::FolderPickerTree(const QString &remoteName, Style style, QWidget *parent)
    : QWidget(parent), m_remoteName(remoteName), m_style(style), m_root(makeRootItem(remoteName)), m_selected(m_root)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new PickerTreeWidget;
    m_tree->setObjectName(QStringLiteral("pickerTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIndentation(style.indent);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setFocusPolicy(Qt::NoFocus);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_tree);
    addRow(nullptr, m_root);
    connect(&ThemeController::instance(), &ThemeController::changed, this, &FolderPickerTree::redraw);
}

FileItemPtr FolderPickerTree::makeRootItem(const QString &remoteName)
{
    auto root = std::make_shared<FileItem>();
    root->IsDir = true;
    root->Name = QStringLiteral("/");
    root->Size = -1;
    root->ID = QString();
    root->Remote = remoteName;
    return root;
}

void FolderPickerTree::resetRemote(const QString &remoteName)
{
    ++m_generation;
    m_remoteName = remoteName;
    m_root = makeRootItem(remoteName);
    m_cache.clear(); // the loading set is left as it is
    m_items.clear();
    m_tree->clear();
    addRow(nullptr, m_root);
    m_selected = m_root;
    redraw();
}

QTreeWidgetItem *FolderPickerTree::addRow(QTreeWidgetItem *parent, const FileItemPtr &folder)
{
    auto *row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    m_items.insert(row, folder);
    if (m_style.rowHeight > 0)
        row->setSizeHint(0, QSize(-1, m_style.rowHeight));
    buildRow(row);
    return row;
}

QWidget *FolderPickerTree::getLeadingFor(QTreeWidgetItem *row)
{
    const FileItemPtr folder = m_items.value(row);
    if (m_loading.contains(folder->Path)) {
        auto *circle = new ProgressCircle;
        circle->setProperty("leadingKind", QStringLiteral("progress"));
        return circle;
    }
    auto it = m_cache.constFind(folder->Path);
    if (it != m_cache.constEnd() && it->isEmpty()) {
        auto *space = new QWidget;
        space->setFixedSize(24, 24);
        space->setProperty("leadingKind", QStringLiteral("none"));
        return space;
    }
    auto *b = new QToolButton;
    b->setAutoRaise(true);
    b->setFixedSize(24, 24);
    b->setCursor(Qt::PointingHandCursor);
    const bool cached = it != m_cache.constEnd();
    b->setArrowType(cached && row->isExpanded() ? Qt::DownArrow : Qt::RightArrow);
    const quint64 generation = m_generation;
    connect(b, &QToolButton::clicked, this, [this, folder, cached, generation] {
        if (generation != m_generation)
            return;
        if (!cached) {
            loadChildren(folder);
            return;
        }
        if (QTreeWidgetItem *r = rowOf(folder->Path)) {
            r->setExpanded(!r->isExpanded());
            redrawPaths({folder->Path});
        }
    });
    return b;
}

void FolderPickerTree::buildRow(QTreeWidgetItem *row)
{
    const FileItemPtr folder = m_items.value(row);
    const AppTheme &theme = currentTheme();
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    QWidget *leading = getLeadingFor(row);
    leading->setObjectName(QStringLiteral("leading"));
    l->addWidget(leading);
    auto select = [this, folder] { onFolderSelected(folder); };
    auto *icon = new Tappable(select);
    icon->setFixedSize(22, 22);
    auto *iconLabel = new QLabel(icon);
    iconLabel->setPixmap(tintedPixmap(QIcon(QStringLiteral(":/icons/folder.svg")), 20, kFolderAmber, devicePixelRatioF()));
    iconLabel->setGeometry(1, 1, 20, 20);
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(icon);
    auto *name = new Tappable(select);
    name->setObjectName(QStringLiteral("name"));
    name->setFixedWidth(m_style.nameWidth);
    auto *nl = new QHBoxLayout(name);
    nl->setContentsMargins(4, 1, 4, 1);
    auto *text = new QLabel;
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setText(text->fontMetrics().elidedText(folder->Name, Qt::ElideRight, m_style.nameWidth - 8));
    const bool selected = m_selected && folder->Path == m_selected->Path;
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, selected ? theme.onSecondary : theme.onDialogBox);
    text->setPalette(pal);
    nl->addWidget(text);
    name->setToolTip(folder->Name);
    name->setProperty("selected", selected);
    if (selected)
        name->setFill(theme.secondary);
    l->addWidget(name);
    l->addStretch(1);
    if (m_style.rowHeight > 0)
        w->setFixedHeight(m_style.rowHeight);
    if (QWidget *old = m_tree->itemWidget(row, 0))
        old->hide(); // deleted later by the view; never shown beside its successor
    m_tree->setItemWidget(row, 0, w);
}

void FolderPickerTree::redraw()
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        buildRow(it.key());
    Q_EMIT changed();
}

void FolderPickerTree::redrawPaths(const QStringList &paths)
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        if (paths.contains(it.value()->Path))
            buildRow(it.key());
    Q_EMIT changed();
}

QTreeWidgetItem *FolderPickerTree::rowOf(const QString &path) const
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        if (it.value()->Path == path)
            return it.key();
    return nullptr;
}

QWidget *FolderPickerTree::leadingOf(const QString &path) const
{
    QTreeWidgetItem *row = rowOf(path);
    QWidget *w = row ? m_tree->itemWidget(row, 0) : nullptr;
    return w ? w->findChild<QWidget *>(QStringLiteral("leading")) : nullptr;
}

QWidget *FolderPickerTree::nameOf(const QString &path) const
{
    QTreeWidgetItem *row = rowOf(path);
    QWidget *w = row ? m_tree->itemWidget(row, 0) : nullptr;
    return w ? w->findChild<QWidget *>(QStringLiteral("name")) : nullptr;
}

bool FolderPickerTree::isExpanded(const FileItemPtr &folder) const
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        if (it.value() == folder)
            return it.key()->isExpanded();
    return false;
}

FileItemList FolderPickerTree::childrenProvider(const FileItemPtr &folder) const
{
    return m_cache.value(folder->Path);
}

QCoro::Task<void> FolderPickerTree::loadPath(QString path)
{
    QPointer<FolderPickerTree> self(this);
    if (m_style.logPaths)
        appLogDebug(QStringLiteral("loadPath : path = ") + path);
    const QStringList segments = path.split(QLatin1Char('/'));
    FileItemPtr current = m_root;
    int taken = 0;
    for (const QString &segment : segments) {
        if (segment.isEmpty() && taken == 0) {
            ++taken;
            continue;
        }
        co_await loadChildren(current);
        if (!self)
            co_return;
        auto it = m_cache.constFind(current->Path);
        if (it == m_cache.constEnd()) {
            appLogDebug(QStringLiteral("children is null"));
            co_return;
        }
        FileItemPtr found = kErrorFileItem;
        for (const FileItemPtr &child : *it)
            if (child->Name == segment) {
                found = child;
                break;
            }
        if (found == kErrorFileItem) {
            appLogDebug(QStringLiteral("item not found: ") + segment);
            appLogDebug(QStringLiteral("currentItem is kErrorFileItem"));
            co_return;
        }
        current = found;
        ++taken;
    }
    onFolderSelected(current);
}

QCoro::Task<void> FolderPickerTree::loadChildren(FileItemPtr folder)
{
    QPointer<FolderPickerTree> self(this);
    appLogDebug(QStringLiteral("loadChildren widget.remoteName = ") + m_remoteName);
    if (m_style.logPaths)
        appLogDebug(QStringLiteral("loadChildren data.Path = ") + folder->Path);
    if (m_cache.contains(folder->Path))
        co_return;
    const quint64 generation = m_generation;
    const QString path = folder->Path;
    m_loading.insert(path);
    redrawPaths({path});
    FileItemList children = co_await fetchChildFileItems(folder, true);
    if (!self)
        co_return; // the dialog closed: the answer goes with it
    m_loading.remove(path);
    if (generation != m_generation) {
        redrawPaths({path});
        co_return; // listed for a remote no longer shown
    }
    m_cache.insert(path, children);
    if (QTreeWidgetItem *row = rowOf(path)) {
        for (const FileItemPtr &child : children)
            addRow(row, child);
        row->setExpanded(true);
    }
    redrawPaths({path});
}

void FolderPickerTree::onFolderSelected(const FileItemPtr &folder)
{
    if (!folder) {
        appLogDebug(QStringLiteral("selectedFolder is null"));
        return;
    }
    appLogDebug(QStringLiteral("Selected folder: ") + folder->Name);
    appLogDebug(QStringLiteral("Selected folder path: ") + folder->Path);
    const QString before = m_selected ? m_selected->Path : QString();
    m_selected = folder;
    redrawPaths({before, folder->Path});
}

int FolderPickerTree::calculateOffsetForExpandedNodes(const FileItemPtr &node, const FileItemPtr &target) const
{
    if (target->Path.isEmpty() || target->Path == QLatin1String("/") || !isExpanded(node) || !m_cache.contains(node->Path))
        return 0;
    int count = 0;
    for (const FileItemPtr &child : m_cache.value(node->Path)) {
        if (child->Path == target->Path)
            return count + 1;
        if (target->Path.startsWith(child->Path))
            return count + 2 + calculateOffsetForExpandedNodes(child, target);
        if (isExpanded(child))
            count += calculateOffsetForExpandedNodes(child, target) + 2;
        else
            count += 1;
    }
    return count;
}

// --- BrowseFolderSelectDialog ---------------------------------------------------------

BrowseFolderSelectDialog::BrowseFolderSelectDialog(const QString &remoteName, const QString &initialPath, QWidget *parent)
    : QWidget(parent), m_initialPath(initialPath)
{
    m_tree = new FolderPickerTree(remoteName, {.indent = 25, .nameWidth = 350});
    auto *box = new CustomContainerInDlg(m_tree, 500, 500);
    QLabel *title = makeLabel([] { return l10n().selectFolder(); }, 22);
    m_close = makeCloseButton();
    m_cancel = makeTextButton([] { return l10n().cancel(); });
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    m_ok = makeTextButton([] { return l10n().ok(); });
    m_ok->setObjectName(QStringLiteral("pickerOk"));
    auto *dialog = new CustomDialog(makeTitleRow(title, m_close), box, {m_cancel, m_ok});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    connect(m_ok, &QPushButton::clicked, this, [this] { finish(m_tree->selectedFolder()->Path); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    connect(m_close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
}

void BrowseFolderSelectDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_started)
        return;
    m_started = true;
    // after the first frame
    QTimer::singleShot(0, this, [this] { open(m_initialPath); });
}

QCoro::Task<void> BrowseFolderSelectDialog::open(QString initialPath)
{
    QPointer<BrowseFolderSelectDialog> self(this);
    co_await m_tree->loadPath(initialPath);
    if (self)
        m_openingDone = true;
}

void BrowseFolderSelectDialog::finish(std::optional<QString> result)
{
    if (m_finished)
        return;
    m_result = std::move(result);
    m_finished = true;
    Q_EMIT finished();
}

QCoro::Task<std::optional<QString>> BrowseFolderSelectDialog::pick(QWidget *context, QString remoteName, QString initialPath)
{
    auto *picker = new BrowseFolderSelectDialog(remoteName, initialPath);
    DialogOverlay *overlay = openDialog(context, picker, false);
    QPointer<BrowseFolderSelectDialog> guard(picker);
    auto result = std::make_shared<std::optional<QString>>();
    QObject::connect(picker, &BrowseFolderSelectDialog::finished, overlay, [picker, overlay, result] {
        *result = picker->result();
        overlay->close();
    });
    co_await overlay->whenClosed();
    co_return *result;
}

// --- RemoteFolderDialog ---------------------------------------------------------------

RemoteFolderDialog::RemoteFolderDialog(const QString &remoteName, const QString &initialPath, QWidget *parent)
    : QWidget(parent), m_selectedRemote(remoteName), m_initialPath(initialPath)
{
    if (SyncItemsInfo *info = SyncItemsInfo::tryInstance())
        m_names = info->localRoots;
    if (FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet())
        for (const RemoteItem &item : remotes->remoteItems())
            m_names << item.remoteName;

    m_tree = new FolderPickerTree(remoteName, {.indent = 20, .nameWidth = 300, .rowHeight = 24, .logPaths = true});
    m_placeholder = makeLabel([] { return l10n().pleaseSelectARemote(); }, 15);
    m_placeholder->setAlignment(Qt::AlignCenter);
    auto *right = new QWidget;
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(m_tree);
    rl->addWidget(m_placeholder);
    m_tree->setVisible(!remoteName.isEmpty());
    m_placeholder->setVisible(remoteName.isEmpty());

    m_remoteRows = new QWidget;
    m_remoteRows->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(m_remoteRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    m_remoteScroll = new QScrollArea;
    m_remoteScroll->setObjectName(QStringLiteral("remoteList"));
    m_remoteScroll->setWidget(m_remoteRows);
    m_remoteScroll->setWidgetResizable(true);
    m_remoteScroll->setFrameShape(QFrame::NoFrame);
    m_remoteScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_remoteScroll->viewport()->setAutoFillBackground(false);
    buildRemoteList();

    auto column = [](QLabel *label, QWidget *box) {
        auto *c = new QWidget;
        c->setFixedHeight(520);
        auto *l = new QVBoxLayout(c);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(label);
        l->addWidget(box);
        return c;
    };
    auto *content = new QWidget;
    auto *cl = new QHBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(20);
    cl->addWidget(column(makeLabel([] { return l10n().remote() + QLatin1Char(':'); }, 16),
                         new CustomContainerInDlg(m_remoteScroll, 250, 480)));
    cl->addWidget(column(makeLabel([] { return l10n().folder() + QLatin1Char(':'); }, 16),
                         new CustomContainerInDlg(right, 450, 480)));

    QLabel *title = makeLabel([] { return l10n().selectRemoteAndFolder(); }, 22);
    m_close = makeCloseButton();
    m_cancel = makeTextButton([] { return l10n().cancel(); });
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    m_ok = makeTextButton([] { return l10n().ok(); });
    m_ok->setObjectName(QStringLiteral("pickerOk"));
    auto *dialog = new CustomDialog(makeTitleRow(title, m_close), content, {m_cancel, m_ok});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    connect(m_ok, &QPushButton::clicked, this, [this] { finish(m_tree->selectedFolder()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    connect(m_close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
    connect(&ThemeController::instance(), &ThemeController::changed, this, &RemoteFolderDialog::buildRemoteList);
}

QWidget *RemoteFolderDialog::remoteRow(const QString &name) const { return m_rowsByName.value(name); }

void RemoteFolderDialog::buildRemoteList()
{
    const AppTheme &theme = currentTheme();
    auto *rows = static_cast<QVBoxLayout *>(m_remoteRows->layout());
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_rowsByName.clear();
    FetchRemoteList *remotes = ServiceSlot<FetchRemoteList>::tryGet();
    for (const QString &name : std::as_const(m_names)) {
        auto *row = new Tappable([this, name] { selectRemote(name); });
        row->setFixedHeight(kRemoteRowHeight);
        row->setObjectName(QStringLiteral("remoteRow"));
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(12, 0, 12, 0);
        l->setSpacing(10);
        auto *icon = new QLabel;
        icon->setFixedSize(30, 30);
        icon->setAlignment(Qt::AlignCenter);
        const RemoteItem item = remotes ? remotes->getRemoteItem(name) : RemoteItem(QString(), QString());
        if (!item.iconResource.isEmpty()) {
            const QIcon ic(item.iconResource);
            icon->setPixmap(ic.pixmap(QSize(26, 26), devicePixelRatioF()));
        } else {
            QFont f = theme.font();
            f.setPixelSize(22);
            f.setBold(true);
            icon->setFont(f);
            icon->setText(QStringLiteral("?"));
            icon->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey400.name()));
        }
        l->addWidget(icon);
        auto *label = new QLabel(name);
        QFont f = theme.font();
        f.setPixelSize(15);
        label->setFont(f);
        const bool selected = name == m_selectedRemote;
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, selected ? theme.onSecondary : theme.onDialogBox);
        label->setPalette(lp);
        l->addWidget(label, 1);
        for (QWidget *w : {static_cast<QWidget *>(icon), static_cast<QWidget *>(label)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setProperty("selected", selected);
        if (selected)
            row->setFill(theme.secondary);
        rows->addWidget(row);
        m_rowsByName.insert(name, row);
    }
    rows->addStretch(1);
}

QCoro::Task<void> RemoteFolderDialog::selectRemote(QString name)
{
    m_selectedRemote = name;
    m_tree->resetRemote(name);
    m_tree->setVisible(!name.isEmpty());
    m_placeholder->setVisible(name.isEmpty());
    buildRemoteList();
    co_await m_tree->loadPath(QStringLiteral("/"));
}

void RemoteFolderDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, [this] { open(m_initialPath); });
}

QCoro::Task<void> RemoteFolderDialog::open(QString initialPath)
{
    QPointer<RemoteFolderDialog> self(this);
    const qsizetype position = m_names.indexOf(m_selectedRemote);
    if (position > 5)
        m_remoteScroll->verticalScrollBar()->setValue(int(position - 5) * kRemoteRowHeight);
    co_await m_tree->loadPath(initialPath);
    if (!self)
        co_return;
    scrollToSelectedFolder();
    m_openingDone = true;
}

void RemoteFolderDialog::scrollToSelectedFolder()
{
    const int count = m_tree->calculateOffsetForExpandedNodes(m_tree->rootItem(), m_tree->selectedFolder());
    if (count >= 10)
        m_tree->treeWidget()->verticalScrollBar()->setValue(count * 20);
}

void RemoteFolderDialog::finish(std::optional<FileItemPtr> result)
{
    if (m_finished)
        return;
    m_result = std::move(result);
    m_finished = true;
    Q_EMIT finished();
}

QCoro::Task<std::optional<FileItemPtr>> RemoteFolderDialog::pick(QWidget *context, QString remoteName, QString initialPath)
{
    auto *picker = new RemoteFolderDialog(remoteName, initialPath);
    DialogOverlay *overlay = openDialog(context, picker, false);
    auto result = std::make_shared<std::optional<FileItemPtr>>();
    QObject::connect(picker, &RemoteFolderDialog::finished, overlay, [picker, overlay, result] {
        *result = picker->result();
        overlay->close();
    });
    co_await overlay->whenClosed();
    co_return *result;
}

} // namespace vantrel
