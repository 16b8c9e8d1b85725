#pragma once

#include <QList>
#include <QObject>

class QTableView;
class QWidget;

namespace vantrel {

// How one column takes part in fitting: its starting width, the least width it is
// narrowed to, and whether it takes a share of spare width.
struct FitColumn {
    int width = 100;
    int least = 100;
    bool grows = false;
};

// The widths of `columns` laid out over `available` pixels. A column the user sized
// (`userWidths` holds its width, -1 for the others) keeps that width. Spare width goes
// to the growing columns in equal parts (to the last column the user did not size when
// every growing one was); a shortfall comes out of the growing columns first, in equal
// parts, then out of the others from the left, each down to its least width. What is
// still too wide then scrolls.
QList<int> fitColumnWidths(const QList<FitColumn> &columns, const QList<int> &userWidths, int available);

// Keeps a table's columns fitted to its viewport's width as the table and its scroll
// bars come and go. A column whose edge the user drags keeps the width given; the
// others fit around it.
class ColumnFitter : public QObject {
    Q_OBJECT
public:
    ColumnFitter(QTableView *table, QList<FitColumn> columns);

    void fit();
    bool isUserSized(int column) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSectionResized(int section, int newSize);

    QTableView *m_table;
    QWidget *m_viewport = nullptr;
    QList<FitColumn> m_columns;
    QList<int> m_userWidths;
    bool m_fitting = false;
};

} // namespace vantrel
