#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;
class QPropertyAnimation;

namespace vantrel {

class DialogOverlay;

// A circling arc in the primary colour: work under way.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

// A short notice that floats at the top of the window over whatever is open: it slides
// in, stays a few seconds and slides out again. A click dismisses it early.
class ConnectionNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShown{3000};
    static constexpr std::chrono::milliseconds kSlide{1000};
    static constexpr int kSideMargin = 10;

    ConnectionNotice(QWidget *window, const QString &title, const QString &message);

    QString title() const;
    QString message() const;
    bool isLeaving() const { return m_leaving; }

public Q_SLOTS:
    void dismiss();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    int restingTop() const { return kSideMargin; }

    QLabel *m_title;
    QLabel *m_message;
    QPropertyAnimation *m_slide;
    QTimer m_stay;
    bool m_leaving = false;
};

// The notice over the window of `context`; returns at once.
ConnectionNotice *showConnectionNotice(QWidget *context, const QString &title, const QString &message);

// A modal "Connecting..." dialog that a click outside does not close; the caller closes it.
DialogOverlay *showLoadingDialog(QWidget *context);

// The alert after a failed connection test from the connection manager.
DialogOverlay *showConnectionFailedDialog(QWidget *context);

} // namespace vantrel
