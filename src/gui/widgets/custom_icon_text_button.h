#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace vantrel {

// An icon button that turns into a labelled button while the pointer is over it.
class CustomIconTextButton : public QWidget {
    Q_OBJECT
public:
    CustomIconTextButton(const QIcon &icon, const QString &label, std::function<void()> onPressed,
                         QWidget *parent = nullptr);

    void setLabel(const QString &label);
    bool isHovered() const { return m_hovered; }
    qreal labelOpacity() const { return m_fade; } // 0: icon form, 1: labelled form
    // Whether the labelled form shows the whole label (the button does not grow to it).
    bool labelFits() const { return labelBoxWidth() <= width(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QFont labelFont() const;
    int labelBoxWidth() const;
    void fadeTo(qreal target);

    QIcon m_icon;
    QString m_label;
    std::function<void()> m_onPressed;
    bool m_hovered = false;
    bool m_pressed = false;
    qreal m_fade = 0;
    QVariantAnimation *m_animation;
};

} // namespace vantrel
