#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class QToolButton;

namespace vantrel {

// Which corners of a tab flare into the selected one, and whether it draws a separator.
struct TabItemShape {
    bool roundBottomLeft = false;  // right after the selected tab
    bool roundBottomRight = false; // right before the selected tab
    bool separator = false;        // a line at the left edge
    friend bool operator==(const TabItemShape &, const TabItemShape &) = default;
};
TabItemShape tabItemShape(int index, int selectedIndex);

// One tab of the application's tab strips. A width below 0 takes no room at all.
class CustomTabItem : public QWidget {
    Q_OBJECT
public:
    CustomTabItem(const QString &label, int index, int selectedIndex, bool isSelected, bool isClosable,
                  std::function<void()> onTap, std::function<void()> onClose, qreal width,
                  const QIcon &icon = {}, QWidget *parent = nullptr);

    void rebuild(const QString &label, int index, int selectedIndex, bool isSelected, qreal width);
    TabItemShape shape() const { return tabItemShape(m_index, m_selectedIndex); }
    bool isSelected() const { return m_selected; }
    QToolButton *closeButton() const { return m_close; }
    QColor tabColor() const;
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void applyWidth(qreal width);

    QString m_label;
    int m_index;
    int m_selectedIndex;
    bool m_selected;
    std::function<void()> m_onTap;
    std::function<void()> m_onClose;
    QIcon m_icon;
    QToolButton *m_close = nullptr;
};

} // namespace vantrel
