#pragma once

#include "core/engine/fetch_remote_list.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>

#include <QCoroTask>

#include <functional>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace vantrel {

// Font size, scale and spacing of a card laid out `width` pixels wide.
struct RemoteCardMetrics {
    int baseFont = 14;
    qreal scale = 1;
    int spacing = 4;
    static RemoteCardMetrics forWidth(int width);
    bool operator==(const RemoteCardMetrics &) const = default;
};

// One section of the usage ring: its colour and its share in per cent.
struct UsageSection {
    QColor colour;
    double percent = 0;
};

// The usage ring: one arc per reported figure around a hole, each titled with its share.
// Drawn with QPainter: two or three arcs need no chart library.
class UsageRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRingWidth = 15;
    static constexpr int kHoleRadius = 25;

    explicit UsageRing(QWidget *parent = nullptr);
    void setSections(QList<UsageSection> sections);
    QList<UsageSection> sections() const { return m_target; }
    // "37.5%" for each section, in order.
    QStringList titles() const;
    // The titles' type: bold, the card's text size (never below kLeastTitleSize).
    static constexpr int kLeastTitleSize = 11;
    void setTitleSize(int pixelSize);
    QFont titleFont() const;
    // Where a section's title is drawn, centred on the ring.
    QList<QRectF> titleRects() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QList<double> shownShares() const;

    QList<UsageSection> m_from, m_target;
    qreal m_progress = 1;
    int m_titleSize = kLeastTitleSize;
    QVariantAnimation *m_animation;
};

// The card of one remote: icon, name and backend type, its storage usage as rclone
// reports it (asked again on every refresh), and Open, Edit and Delete. The compact
// card of an explorer panel shows the usage figures without the ring, and Open alone.
class RemoteCard : public QFrame {
    Q_OBJECT
public:
    static const QColor kUsedColour, kFreeColour, kOtherColour;

    RemoteCard(RemoteItem item, std::function<void()> onChanged, bool isInExplorer, int panelIndex,
               QWidget *parent = nullptr);

    const RemoteItem &remoteItem() const { return m_item; }
    RemoteCardMetrics metrics() const { return m_metrics; }
    // Asks rclone for the usage again; an older query's answer is then ignored.
    void refresh();

    // What the usage area shows.
    bool usageShown() const { return m_answered; }
    QString usageMessage() const;   // "Not measured" or an error; empty while figures show
    QStringList legendLines() const; // "Used 1.5 GB", in the order used, free, other
    UsageRing *ring() const { return m_ring; }
    QAbstractButton *openButton() const { return m_open; }
    QAbstractButton *editButton() const { return m_edit; }
    QAbstractButton *deleteButton() const { return m_delete; }
    QLabel *nameLabel() const { return m_name; }

Q_SIGNALS:
    void usageChanged();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    static QCoro::Task<void> queryUsage(QPointer<RemoteCard> card, quint64 query, QString remoteName);
    static QCoro::Task<void> deleteRemote(QPointer<RemoteCard> card, QString remoteName);
    // Asks whether to delete the remote, naming the jobs and mounts that use it.
    static QCoro::Task<void> confirmDeletion(QPointer<RemoteCard> card, QString remoteName);
    void showDeleteQuestion(const QString &text);
    void buildHeader(QVBoxLayout *layout);
    void applyMetrics();
    void showAbout(const RemoteAboutResult &result);
    void showMessage(const QString &text);
    void open();
    void edit();
    void askToDelete();

    RemoteItem m_item;
    std::function<void()> m_onChanged;
    bool m_inExplorer;
    int m_panelIndex;
    RemoteCardMetrics m_metrics;
    quint64 m_query = 0;
    bool m_answered = false;
    std::optional<RemoteAboutResult> m_last;

    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_type = nullptr;
    QStackedWidget *m_usage = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_figures = nullptr;
    QVBoxLayout *m_legend = nullptr;
    UsageRing *m_ring = nullptr;
    QAbstractButton *m_open = nullptr;
    QAbstractButton *m_edit = nullptr;
    QAbstractButton *m_delete = nullptr;
};

} // namespace vantrel
