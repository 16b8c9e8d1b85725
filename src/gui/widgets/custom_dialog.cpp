/*
 * Stacks an optional title, a body and a row of action widgets in a frame it paints itself. The
 * constructor builds the layout once; applyTheme() colours title and content then and after each
 * ThemeController::changed, while paintEvent() takes fill and border from the current theme.
 */
#include "gui/widgets/custom_dialog.h"

#include "gui/style/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrel {

CustomDialog::CustomDialog(QWidget *title, QWidget *content, QList<QWidget *> actions,
                           std::optional<qreal> verticalPadding, QWidget *parent)
    : QFrame(parent), m_title(title), m_content(content), m_actions(std::move(actions)),
      m_verticalPadding(verticalPadding.value_or(kDefaultVerticalPadding)), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("customDialog"));
    const int v = qRound(m_verticalPadding);
    m_layout->setContentsMargins(kHorizontalPadding, v, kHorizontalPadding, v);
    m_layout->setSpacing(16);
    if (m_title) {
        m_title->setObjectName(QStringLiteral("dialogTitle"));
        m_layout->addWidget(m_title);
    }
    // The stretch gives spare height to the body, so title and buttons keep theirs.
    if (m_content)
        m_layout->addWidget(m_content, 1);
    if (!m_actions.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // The leading stretch pushes the actions to the right edge.
        row->addStretch(1);
        for (QWidget *a : m_actions)
            row->addWidget(a);
        m_layout->addLayout(row);
    }
    connect(&ThemeController::instance(), &ThemeController::changed, this, &CustomDialog::applyTheme);
    applyTheme();
}

QMargins CustomDialog::contentPadding() const { return m_layout->contentsMargins(); }

void CustomDialog::applyTheme()
{
    const AppTheme &t = currentTheme();
    // Only a QLabel is styled here; the cast also yields null for a missing title.
    if (auto *label = qobject_cast<QLabel *>(m_title)) {
        QFont f = t.font();
        f.setPixelSize(25);
        label->setFont(f);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, t.onSecondary);
        label->setPalette(p);
    }
    if (m_content) {
        // The on-surface grey of the dark schemes is hardly visible on their surface: plain
        // text there takes the dark dialogs' text colour instead.
        QPalette p = m_content->palette();
        // Children of the content inherit this colour unless they carry a palette of their own, as
        // the child of CustomContainerInDlg does.
        p.setColor(QPalette::WindowText, t.isDark() ? t.onDialogBox : t.onSurface);
        m_content->setPalette(p);
    }
    update();
}

void CustomDialog::paintEvent(QPaintEvent *)
{
    const AppTheme &t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole line inside
    // the widget instead of clipping its outer half.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, t.surface);
    p.setPen(QPen(t.primary, 1));
    p.drawPath(path);
}

} // namespace vantrel
