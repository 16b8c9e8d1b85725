#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

namespace vantrel {

// A pill-shaped button with an icon and a label for actions that come and go; without an
// action it is grey, ignores the pointer and ignores clicks.
class CustomContainerIconButton : public QWidget {
    Q_OBJECT
public:
    CustomContainerIconButton(std::function<void()> onTap, const QString &label, const QIcon &icon,
                              std::function<void(bool)> onHover, bool iconFirst, QWidget *parent = nullptr);

    // A rebuild by the owner: a new action (or none) takes effect on this same element.
    void setOnTap(std::function<void()> onTap);
    void setLabel(const QString &label);
    bool isEnabledAction() const { return bool(m_onTap); }
    bool isHovered() const { return m_hovered; }
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QFont labelFont() const;

    std::function<void()> m_onTap;
    QString m_label;
    QIcon m_icon;
    std::function<void(bool)> m_onHover;
    bool m_iconFirst;
    bool m_hovered = false;
};

} // namespace vantrel
