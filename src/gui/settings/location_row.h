#pragma once

#include "gui/style/shell_texts.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

// Lays out a row of the settings dialog on `row`: the label (2 parts of the width), the
// control (3 parts) and a third column (1 part, or what its content needs when that is
// more). Every row splits its width alike, so labels and fields line up down the dialog.
void layOutSettingsRow(QWidget *row, QWidget *label, QWidget *control, QWidget *third = nullptr);
QWidget *settingsRow(QWidget *label, QWidget *control, QWidget *third = nullptr);

// One labelled path or name field of the settings dialog. Typing writes after a pause
// (500 ms); an edit still waiting when the row goes away, or when flush() is called, is
// written then, so nothing typed is lost. Browse opens the native picker; a picked path
// is written at once.
class LocationRow : public QWidget {
    Q_OBJECT
public:
    enum class Browse { none, folder, file };
    static constexpr std::chrono::milliseconds kDebounce{500};

    // Opens a picker of the kind for the initial folder; an empty answer means cancelled.
    using Picker = std::function<QString(Browse kind, const QString &initial, QWidget *parent)>;

    LocationRow(const LocalizedText &label, const QString &value, Browse browse, std::function<void(QString)> onChanged,
                QWidget *parent = nullptr);
    ~LocationRow() override;

    void setRowEnabled(bool enabled);
    bool isRowEnabled() const { return m_enabled; }
    void setValue(const QString &value); // shows a stored value without writing it
    // Writes a waiting edit now.
    void flush();
    // Drops a waiting edit without writing it.
    void discardPendingEdit() { m_timer.stop(); }
    bool hasPendingEdit() const { return m_timer.isActive(); }

    QLineEdit *field() const { return m_field; }
    QPushButton *browseButton() const { return m_browse; }
    QLabel *label() const { return m_label; }

    void browse();
    // The picker of every row (the native dialogs unless a test sets another).
    static void setPicker(Picker picker);
    static bool isPickerOpen();
    // How a picked path is stored: separators converted on Windows only, where "\" is
    // the separator; elsewhere it is a legal character of a file name.
    static QString pickedPath(const QString &path);

private:
    void onEdited();

    QLabel *m_label;
    QLineEdit *m_field;
    QPushButton *m_browse = nullptr;
    Browse m_kind;
    bool m_enabled = true;
    bool m_skip = false;
    std::function<void(QString)> m_onChanged;
    QTimer m_timer;
};

} // namespace vantrel
