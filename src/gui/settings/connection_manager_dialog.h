#pragma once

#include "core/engine/connection_info.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class ConnectionController;
class DialogOverlay;

// The list of rclone connections: the embedded rclone and the saved external ones, which
// one is current, and the actions on them (test and make current, add, edit, delete, and
// rclone's self-update of the embedded one).
class ConnectionManagerDialog : public QWidget {
    Q_OBJECT
public:
    // Runs rclone's self-update of the embedded rclone and answers its result code.
    using SelfUpdate = std::function<QCoro::Task<int>()>;

    // Records "show_connection_manager" and opens the manager over `context`.
    static DialogOverlay *show(QWidget *context);

    explicit ConnectionManagerDialog(QWidget *parent = nullptr);
    QSize sizeHint() const override;

    // What the self-update button runs; by default the embedded rclone manager's.
    static void setSelfUpdate(SelfUpdate run);

    bool isSelfUpdating() const { return m_selfUpdating; }
    bool isReloading() const { return m_reloading; }

    // The card of a connection by its display name (the embedded one is "embeddedCard").
    QWidget *card(const QString &displayName) const;
    QWidget *embeddedCard() const;
    QList<QWidget *> externalCards() const;
    QLabel *header() const { return m_header; }

    QCoro::Task<> confirmSelfUpdateDialog();

Q_SIGNALS:
    void reloaded();

private:
    QCoro::Task<> initialize();
    QCoro::Task<> connectTo(ConnectionInfo connection, bool embedded);
    QCoro::Task<> removeConnection(ConnectionInfo connection);
    void openEditor(std::optional<ConnectionInfo> connection);
    void redraw();
    QWidget *buildEmbeddedCard(const ConnectionInfo &embedded);
    QWidget *buildExternalCard(const ConnectionInfo &connection);
    bool isCurrent(const ConnectionInfo &connection) const;

    ConnectionController *m_controller;
    bool m_selfUpdating = false;
    bool m_reloading = false;
    QWidget *m_container = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_header = nullptr;
    QScrollArea *m_list = nullptr;
    int m_listScroll = 0;
};

} // namespace vantrel
