#pragma once

#include "core/engine/connection_info.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vantrel {

// The editor of one external connection. It works on its own copy and saves only after a
// successful connection test of what is typed; closing it discards every change.
class NewConnectionDialog : public QWidget {
    Q_OBJECT
public:
    // Saves a new connection; answers the empty text, else why it was not saved.
    using AddOperation = std::function<QCoro::Task<QString>(ConnectionInfo)>;

    // `connection` is the saved connection to edit, none for a new one.
    explicit NewConnectionDialog(AddOperation add, std::optional<ConnectionInfo> connection = std::nullopt,
                                 QWidget *parent = nullptr);

    bool isTested() const { return m_tested; }
    bool isEditing() const { return m_editing; }
    const ConnectionInfo &connectionInfo() const { return m_connection; }

    // Whether a saved external connection already has exactly this display name.
    bool isDuplicateDisplayName(const QString &displayName) const;

    QCoro::Task<> testConnection();
    QCoro::Task<> save();

    QLineEdit *displayNameField() const { return m_fields[0]; }
    QLineEdit *remoteAddressField() const { return m_fields[1]; }
    QLineEdit *userNameField() const { return m_fields[2]; }
    QLineEdit *passwordField() const { return m_fields[3]; }
    QCheckBox *accountBox() const { return m_account; }
    QPushButton *testButton() const { return m_test; }
    QPushButton *saveButton() const { return m_save; }
    QToolButton *closeButton() const { return m_close; }

Q_SIGNALS:
    // Once, as the editor closes: whether it saved.
    void finished(bool saved);

private:
    void buildForm();
    QWidget *buildField(int index);
    void redraw();
    void finish(bool saved);
    void showMessageDialog(const QString &title, const QString &message);

    AddOperation m_add;
    std::optional<ConnectionInfo> m_original;
    ConnectionInfo m_connection;
    bool m_tested = false;
    bool m_editing = false;
    bool m_busy = false;
    bool m_finished = false;
    quint64 m_edits = 0; // counts field edits, so a test answers only for what it tested

    QLineEdit *m_fields[4] = {};
    QLabel *m_errors[4] = {};
    QWidget *m_rows[4] = {};
    QCheckBox *m_account = nullptr;
    QPushButton *m_test = nullptr;
    QPushButton *m_save = nullptr;
    QToolButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_form = nullptr;
};

} // namespace vantrel
