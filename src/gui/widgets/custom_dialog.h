#pragma once

#include <QFrame>
#include <QList>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace vantrel {

// The body of every dialog: title above content, actions in a row at the bottom, on the
// surface colour with rounded corners and a thin border in the primary colour.
class CustomDialog : public QFrame {
    Q_OBJECT
public:
    static constexpr qreal kDefaultVerticalPadding = 25;
    static constexpr int kHorizontalPadding = 28;

    CustomDialog(QWidget *title, QWidget *content, QList<QWidget *> actions = {},
                 std::optional<qreal> verticalPadding = std::nullopt, QWidget *parent = nullptr);

    QWidget *titleWidget() const { return m_title; }
    QWidget *content() const { return m_content; }
    QList<QWidget *> actions() const { return m_actions; }
    QMargins contentPadding() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void applyTheme();

    QWidget *m_title;
    QWidget *m_content;
    QList<QWidget *> m_actions;
    qreal m_verticalPadding;
    QVBoxLayout *m_layout;
};

} // namespace vantrel
