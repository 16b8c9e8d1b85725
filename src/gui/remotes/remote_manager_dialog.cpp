/*
 * Shows the remotes that are not local as cards in a fixed square scroll area, followed by a card
 * for adding one. The constructor fills the grid from the list as it is, then listens for changes
 * and starts a load. Each change runs rebuild(), which drops the old cards and makes new ones, so
 * pointers got from cards() or addCard() hold until the next rebuild at most. The add card reaches
 * the next screen through the opener registered in ScreenOpeners.
 */
#include "gui/remotes/remote_manager_dialog.h"

#include "core/engine/fetch_remote_list.h"
#include "core/usage/usage_data_collector.h"
#include "gui/remotes/remote_dialog_parts.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/remote_card.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Side of the square scroll area in pixels; the cell size in rebuild() is derived from it.
constexpr int kArea = 800;

// The last cell: a "+" that opens the new-remote wizard; lighter under the pointer.
class AddRemoteCard : public QWidget {
public:
    explicit AddRemoteCard(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("addRemoteCard"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    bool hovered() const { return m_hovered; }
    // The dark theme brightens the dialog's box colour by 20% under the pointer; the light theme
    // goes from white to a pale grey.
    QColor fill() const
    {
        const AppTheme &t = currentTheme();
        if (t.isDark())
            return m_hovered ? t.dialogBox.lighter(120) : t.dialogBox;
        return m_hovered ? kGrey50 : QColor(Qt::white);
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release must be of the left button and inside the card, so a press can be called off
        // by dragging out.
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
            return;
        // With no opener registered the click does nothing. The callback may come after a rebuild
        // has replaced this card, hence the guarded pointer.
        if (const auto &opener = ScreenOpeners::current().newRemote)
            opener(this, [self = QPointer<AddRemoteCard>(this)] {
                if (self)
                    self->update();
            });
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves a gap to the neighbouring cells, and its half pixel puts the thin
        // outline on pixel centres.
        const QRectF r = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
        p.setPen(QPen(currentTheme().isDark() ? kGrey800 : kGrey300, 1));
        p.setBrush(fill());
        p.drawRoundedRect(r, 10, 10);
        p.setPen(QPen(currentTheme().isDark() ? kGrey800 : kGrey300, 6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        p.drawLine(c + QPointF(0, -30), c + QPointF(0, 30));
        p.drawLine(c + QPointF(-30, 0), c + QPointF(30, 0));
    }

private:
    bool m_hovered = false;
};

} // namespace

DialogOverlay *RemoteManagerDialog::show(QWidget *context)
{
    UsageDataCollector::instance().logEvent(QStringLiteral("show_remote_manager"));
    return openDialog(context, new RemoteManagerDialog, true);
}

RemoteManagerDialog::RemoteManagerDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RemoteManagerDialog"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("remoteGrid"));
    scroll->setFixedSize(kArea, kArea);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_gridHolder = new QWidget;
    m_gridHolder->setAutoFillBackground(false);
    m_grid = new QGridLayout(m_gridHolder);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);
    // Without this alignment a few cards would be spread over the whole area.
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(m_gridHolder);

    QWidget *title = dialogTitleRow([] { return l10n().remoteManager(); }, QStringLiteral("remoteManager"), this);
    auto *dialog = new CustomDialog(title, scroll);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialog);

    // The cards of the list as it stands, then its reload, last: a reload that ends at
    // once builds the grid again.
    rebuild();
    // Connected before init(), or the signal of a load that ends at once would be missed. Without
    // the service the dialog shows just the add card.
    if (auto *list = ServiceSlot<FetchRemoteList>::tryGet()) {
        connect(list, &Notifier::changed, this, &RemoteManagerDialog::rebuild);
        list->init();
    }
}

void RemoteManagerDialog::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so both are removed separately. The
    // widget goes later because a card's own callback can lead here while its code is still
    // running.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_cards.clear();
    const FetchRemoteList *list = ServiceSlot<FetchRemoteList>::tryGet();
    const QList<RemoteItem> remotes = list ? list->remoteItems() : QList<RemoteItem>{};
    // With three columns this is (800 - 16) / 3 = 261, so a row takes 783 pixels.
    const int cell = (kArea - 16) / kColumns; // room for the scroll bar
    int i = 0;
    for (const RemoteItem &r : remotes) {
        // Skipped before `i` moves on, so a local remote leaves no hole in the grid.
        if (r.isLocal)
            continue;
        auto *holder = new QWidget(m_gridHolder);
        holder->setFixedSize(cell, cell);
        auto *hl = new QVBoxLayout(holder);
        hl->setContentsMargins(5, 5, 5, 5);
        auto *card = new RemoteCard(r, [self = QPointer<RemoteManagerDialog>(this)] {
            if (self)
                self->rebuild();
        }, false, 0, holder);
        hl->addWidget(card);
        m_cards << card;
        // Cells fill row by row: index 4 lands in row 1, column 1.
        m_grid->addWidget(holder, i / kColumns, i % kColumns);
        ++i;
    }
    // Takes the index after the last remote: with three remotes it starts row 1, with none it sits
    // alone in the first cell.
    auto *add = new AddRemoteCard(m_gridHolder);
    add->setFixedSize(cell, cell);
    m_addCard = add;
    m_grid->addWidget(add, i / kColumns, i % kColumns);
}

} // namespace vantrel
