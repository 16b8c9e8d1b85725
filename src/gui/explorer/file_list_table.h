#pragma once

#include <QPoint>
#include <QTableView>

#include <array>
#include <functional>

class QKeyEvent;

namespace vantrel {

// The table itself: it reports presses on rows and parts of rows to its list, starts
// drags from a row's name and hands drops to the list.
class FileListTable : public QTableView {
    Q_OBJECT
public:
    explicit FileListTable(QWidget *parent = nullptr);

    // Lays the columns out over the viewport's width: name 450, date 150, type and size
    // 100 as a start; spare width goes to type and size in equal parts. A shortfall comes
    // out of the name down to 24 characters and out of the others down to the widths
    // that keep their texts whole; then the type gives way, to the short type text and
    // then hidden; then the name down to 12 characters; then the date is hidden; then the
    // name is cut to a few letters, and only then does the table scroll sideways. The
    // name keeps the room: it is what tells the rows apart. A column the user resized
    // keeps the width given.
    void fitColumns();
    void setModel(QAbstractItemModel *model) override;
    // The keyboard's row, outlined while the table has the focus; -1 for none.
    void setKeyboardRow(int row);

    std::function<void(QMouseEvent *, int row, bool onCheck)> pressed;
    std::function<void(QMouseEvent *, int row, bool onCheck)> released;
    std::function<void(int row)> doubleClicked_;
    std::function<void(QMouseEvent *, int row)> rightReleased;
    std::function<void(int row)> dragFrom;
    std::function<void(int row)> hovered;
    // A key pressed while the table has the focus; answers whether it was taken.
    std::function<bool(QKeyEvent *)> keyPressed;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

public:
    std::function<void(QDropEvent *, bool entering)> dragOver;
    std::function<void()> dragLeft;
    std::function<void(QDropEvent *)> dropped;

private:
    int rowAt(const QPoint &viewportPos, bool *onCheck) const;
    void onSectionResized(int section, int newSize);
    std::array<int, 4> leastWidths() const;
    int nameWidthFor(int chars) const;
    // The widest type text among the rows (a spread sample of a long list): the type column
    // keeps that whole, not the longest type there is, so the name keeps the room.
    void measureTypes();
    int m_typeTextWidth = 0;
    QPoint m_pressPos;
    int m_pressRow = -1;
    int m_keyboardRow = -1;
    std::array<int, 4> m_widths{450, 150, 100, 100};
    std::array<bool, 4> m_userSized{};
    bool m_fitting = false;
};

} // namespace vantrel
