#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QListView;

namespace vantrel {

class LogHistoryModel;

// The screen that lists the in-memory history of the application log, newest last, in a
// dark look of its own: a search field, a level filter, copy and clear.
class LogViewerWidget : public QWidget {
    Q_OBJECT
public:
    explicit LogViewerWidget(QWidget *parent = nullptr);

    int visibleEntryCount() const;
    QListView *list() const { return m_list; }
    QLineEdit *searchField() const { return m_search; }
    QComboBox *levelFilter() const { return m_level; }

private:
    void copyVisible();

    LogHistoryModel *m_model;
    class LogFilterModel *m_filter;
    QListView *m_list;
    QLineEdit *m_search;
    QComboBox *m_level;
};

} // namespace vantrel
