#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

namespace vantrel {

// The rounded box that holds a dialog's body, in the theme's dialog-box colour (white in
// the light theme); the controls inside are drawn for that colour.
class CustomContainerInDlg : public QWidget {
    Q_OBJECT
public:
    CustomContainerInDlg(QWidget *child, std::optional<qreal> width = std::nullopt,
                         std::optional<qreal> height = std::nullopt, QMargins padding = {},
                         QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void applyTheme();
    QWidget *m_child;
};

} // namespace vantrel
