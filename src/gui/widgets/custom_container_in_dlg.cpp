#include "gui/widgets/custom_container_in_dlg.h"

#include "gui/style/theme.h"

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
    applyTheme();
    connect(&ThemeController::instance(), &ThemeController::changed, this, &CustomContainerInDlg::applyTheme);
}

void CustomContainerInDlg::applyTheme()
{
    // The child, not the box: the dialog frame sets the text colour of its content (this
    // box), and what is set on the child stands above what it inherits.
    if (m_child)
        m_child->setPalette(currentTheme().dialogBoxPalette());
    update();
}

void CustomContainerInDlg::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, currentTheme().dialogBox);
}

} // namespace vantrel
