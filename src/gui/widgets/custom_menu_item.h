#pragma once

#include <QWidget>

#include <functional>

namespace vantrel {

// One tab of the menu ribbon's tab strip.
class CustomMenuItem : public QWidget {
    Q_OBJECT
public:
    CustomMenuItem(const QString &label, bool isSelected, std::function<void()> onTap, qreal width,
                   QWidget *parent = nullptr);

    // A rebuild by the ribbon: new values, and the hover flag starts over.
    void rebuild(const QString &label, bool isSelected);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    QColor backgroundColor() const;
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QString m_label;
    bool m_selected;
    std::function<void()> m_onTap;
    bool m_hovered = false;
};

} // namespace vantrel
