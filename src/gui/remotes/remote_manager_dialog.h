#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;

namespace vantrel {

class DialogOverlay;
class RemoteCard;

// Every remote of the current connection as a full card in a grid of three columns,
// with an add card at the end; rebuilt whenever the remote list is reloaded.
class RemoteManagerDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;

    explicit RemoteManagerDialog(QWidget *parent = nullptr);
    // Records "show_remote_manager" and opens the dialog over `context`.
    static DialogOverlay *show(QWidget *context);

    QList<RemoteCard *> cards() const { return m_cards; }
    QWidget *addCard() const { return m_addCard; }
    QGridLayout *grid() const { return m_grid; }

private:
    void rebuild();

    QWidget *m_gridHolder = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<RemoteCard *> m_cards;
    QWidget *m_addCard = nullptr;
};

} // namespace vantrel
