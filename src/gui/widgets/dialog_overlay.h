#pragma once

#include <QPointer>
#include <QWidget>

namespace vantrel {

// The modal layer of an open dialog: it covers the whole window with a dimmed barrier and
// holds the dialog's body, centred (or filling the layer). A click on the barrier or
// Escape closes it when the dialog allows; a later dialog opens above an earlier one.
class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { centred, fill };

    // `context` is any widget of the window the dialog opens over.
    DialogOverlay(QWidget *context, QWidget *body, Placement placement = Placement::centred,
                  bool barrierDismissible = true);
    ~DialogOverlay() override;

    QWidget *body() const { return m_body; }
    bool isOpen() const { return !m_closed; }

    // The open dialogs of a window, oldest first.
    static QList<DialogOverlay *> openDialogs(QWidget *window = nullptr);

public Q_SLOTS:
    void close(); // closes and deletes the layer

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutBody();

    QPointer<QWidget> m_body;
    Placement m_placement;
    bool m_dismissible;
    bool m_closed = false;
    QPointer<QWidget> m_previousFocus;
};

// Opens `body` as a modal dialog over the window of `context`; returns at once.
DialogOverlay *openDialog(QWidget *context, QWidget *body, bool barrierDismissible = true);

} // namespace vantrel
