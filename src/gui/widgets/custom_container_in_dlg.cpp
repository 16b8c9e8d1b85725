#include "widgets/custom_container_in_dlg.h"

#include "shell/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrel {

CustomContainerInDlg::CustomContainerInDlg(QWidget *child, std::optional<qreal> width,
                                           std::optional<qreal> height, QMargins padding, QWidget *parent)
    : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    if (child)
        layout->addWidget(child);
    if (width)
        setFixedWidth(qRound(*width));
    if (height)
        setFixedHeight(qRound(*height));
    connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void CustomContainerInDlg::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, currentTheme().onPrimary);
}

} // namespace vantrel
