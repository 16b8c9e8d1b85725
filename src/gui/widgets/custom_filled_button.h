#pragma once

#include <QAbstractButton>

#include <functional>

namespace vantrel {

// A filled button with rounded corners. Without an action it ignores clicks but keeps
// the look of an enabled button at rest.
class CustomFilledButton : public QAbstractButton {
    Q_OBJECT
public:
    CustomFilledButton(std::function<void()> onPressed, const QString &text, QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed) { m_onPressed = std::move(onPressed); }
    bool hasAction() const { return bool(m_onPressed); }
    // A muted button draws its label in grey (it still takes clicks).
    void setMuted(bool muted)
    {
        m_muted = muted;
        update();
    }
    bool isMuted() const { return m_muted; }
    bool isHovered() const { return m_hovered; }
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    std::function<void()> m_onPressed;
    bool m_hovered = false;
    bool m_muted = false;
};

} // namespace vantrel
