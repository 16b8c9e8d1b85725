#pragma once

#include "core/jobs/sync_job_state.h"
#include "gui/jobs/sync_pattern_rows.h"

#include <QCalendarWidget>
#include <QList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QRadioButton;
class QScrollArea;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class CustomFilledButton;
class CustomIconTextButton;
class CustomTabItem;

// What the steps ask of the editor that holds them.
struct SyncStepHost {
    // Opens the folder picker at a location; `chosen` gets the folder (remote, path
    // without its leading "/") when the user picked one.
    std::function<void(QString remote, QString path, std::function<void(QString, QString)> chosen)> pickFolder;
    // A notice over the editor.
    std::function<void(const QString &message)> showError;
    // The sync direction changed: the steps that depend on it are made again.
    std::function<void()> directionChanged;
    // A notice about the schedule, titled as its step.
    std::function<void(const QString &message)> showScheduleError;
};

// A scrolling step page whose content is made again from the editor's state.
class SyncStepPage : public QWidget {
    Q_OBJECT
public:
    SyncStepPage(SyncJobState &state, SyncStepHost host, QWidget *parent = nullptr);
    // Makes the content again from the state (scrolled back to the top).
    virtual void rebuild() = 0;
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    // A fresh content column inside the page's box.
    QVBoxLayout *freshColumn();

    SyncJobState &m_state;
    SyncStepHost m_host;

private:
    QScrollArea *m_scroll;
};

// Step 1: name, source, destinations, direction, empty folders.
class SyncStorageStep : public SyncStepPage {
    Q_OBJECT
public:
    using SyncStepPage::SyncStepPage;
    void rebuild() override;

    QLineEdit *nameField() const { return m_name; }
    QLabel *locationText(int row) const; // 0 source, 1 main destination, 2.. further ones
    QWidget *selectButton(int row) const;
    QWidget *removeButton(int extra) const;
    CustomFilledButton *addDestinationButton() const { return m_addDestination; }
    QRadioButton *directionButton(int direction) const;
    QCheckBox *createEmptyDirBox() const { return m_emptyDir; }
    QLabel *notice() const { return m_notice; }

private:
    QWidget *locationRow(const QString &label, int row, const QString &remote, const QString &path);
    void addNameRow(QVBoxLayout *column);
    void addDestinationButton(QVBoxLayout *column, bool oneWay);
    void addDirectionChoice(QVBoxLayout *column);

    QLineEdit *m_name = nullptr;
    QList<QLabel *> m_heads; // the location rows' captions while they are built
    QList<QLabel *> m_locations;
    QList<QWidget *> m_selects;
    QList<QWidget *> m_removes;
    CustomFilledButton *m_addDestination = nullptr;
    QList<QRadioButton *> m_directions;
    QCheckBox *m_emptyDir = nullptr;
    QLabel *m_notice = nullptr;
};

// Step 2: performance, safety and error-control options.
class SyncAdvancedStep : public SyncStepPage {
    Q_OBJECT
public:
    using SyncStepPage::SyncStepPage;
    void rebuild() override;

    QLineEdit *numberField(SyncNumber f) const { return m_numbers[int(f)]; }
    QToolButton *stepButton(SyncNumber f, bool up) const { return m_steps[int(f) * 2 + (up ? 0 : 1)]; }
    QCheckBox *checkSumBox() const { return m_checkSum; }
    QCheckBox *resyncBox() const { return m_resync; }
    QCheckBox *forceSyncBox() const { return m_force; }
    QWidget *restoreDefaultButton() const { return m_restore; }

private:
    QWidget *numberSetting(const QString &title, const QString &subtitle, SyncNumber f);
    QCheckBox *checkSetting(QVBoxLayout *column, const QString &title, const QString &subtitle, bool value,
                            std::function<void(bool)> changed);

    QLineEdit *m_numbers[4] = {};
    QToolButton *m_steps[8] = {};
    QCheckBox *m_checkSum = nullptr;
    QCheckBox *m_resync = nullptr;
    QCheckBox *m_force = nullptr;
    QWidget *m_restore = nullptr;
};

// Step 3: size, age and depth limits and the exclude-pattern tree.
class SyncFilterStep : public SyncStepPage {
    Q_OBJECT
public:
    using SyncStepPage::SyncStepPage;
    void rebuild() override;

    QCheckBox *limitBox(int limit) const { return m_limitBoxes[limit]; } // 0 size, 1 age, 2 depth
    QLineEdit *limitField(int limit) const { return m_limitFields[limit]; }
    // The exclude patterns: a row a group (child -1), and under an expanded group its
    // patterns.
    QListView *patternView() const { return m_view; }
    // Where a part of a row lies in the view's viewport, the row scrolled into view first;
    // empty while its group is folded or when the row has no such part.
    QRect partRect(int group, int child, PatternRowDelegate::Part part) const;
    // The mark a shown row carries (unchecked for a row not shown).
    Qt::CheckState patternState(int group, int child = -1) const;
    QLineEdit *addField() const { return m_addField; }
    CustomFilledButton *addButton() const { return m_add; }
    bool isExpanded(int group) const { return m_expanded.value(group); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addPatternList(QVBoxLayout *column);
    // What a press on a part of a row (or its key) does.
    void press(int group, int child, PatternRowDelegate::Part part);
    // The rows made again after expanding, folding, adding or removing; the list keeps its
    // scroll position and the keyboard's row.
    void reloadRows();

    QCheckBox *m_limitBoxes[3] = {};
    QLineEdit *m_limitFields[3] = {};
    QListView *m_view = nullptr;
    PatternRowModel *m_model = nullptr;
    PatternRowDelegate *m_delegate = nullptr;
    QList<bool> m_expanded = QList<bool>(ExcludePatternTree::kGroupCount, false);
    QLineEdit *m_addField = nullptr;
    QString m_addText;
    CustomFilledButton *m_add = nullptr;
};

// The month view of the schedule preview: days with a run carry a light-blue disc.
class RunCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    explicit RunCalendar(QWidget *parent = nullptr);
    // Weekday names in the interface language (its catalogue's locale name, "de"); the
    // weeks still start on Sunday.
    void setLanguage(const QString &localeName);
    void setRuns(const QList<QDateTime> &runs);
    bool isMarked(const QDate &day) const { return m_marked.contains(day); }

protected:
    bool event(QEvent *e) override;
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;

private:
    QSet<QDate> m_marked;
};

// Step 4: the schedule switch, the five fields and the preview of the coming runs.
class SyncScheduleStep : public SyncStepPage {
    Q_OBJECT
public:
    using SyncStepPage::SyncStepPage;
    void rebuild() override;

    QCheckBox *enableBox() const { return m_enable; }
    QLineEdit *field(ScheduleField5 f) const { return m_fields[int(f)]; }
    CustomFilledButton *simulateButton() const { return m_simulate; }
    QList<CustomTabItem *> monthTabs() const { return m_tabs; }
    RunCalendar *calendar() const { return m_calendar; }
    QTableWidget *runList() const { return m_list; }
    // Simulate: the check (with its notice), then the preview.
    void simulate();

private:
    QWidget *fieldsBlock();
    QWidget *monthView();
    QWidget *runListView();

    QCheckBox *m_enable = nullptr;
    QLineEdit *m_fields[5] = {};
    CustomFilledButton *m_simulate = nullptr;
    QList<CustomTabItem *> m_tabs;
    RunCalendar *m_calendar = nullptr;
    QTableWidget *m_list = nullptr;
};

} // namespace vantrel
