/*
 * Paints the wizard's steps and turns a press into a step number. It keeps no progress of its own:
 * each paint asks the NewRemoteState for the current and the complete steps, so a change there
 * shows at the next repaint. The state is not owned and must outlive the bar. Painting and hit
 * testing share stepRect(), which keeps them in line.
 */
#include "gui/remotes/wizard_step_bar.h"

#include "core/remotes/new_remote_state.h"
#include "gui/style/catalogue.h"
#include "gui/style/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace vantrel {

WizardStepBar::WizardStepBar(const NewRemoteState *state, std::function<void(int)> onStep, QWidget *parent)
    : QWidget(parent), m_state(state), m_onStep(std::move(onStep))
{
    setObjectName(QStringLiteral("wizardStepBar"));
    setFixedHeight(35);
    setCursor(Qt::PointingHandCursor);
}

QRect WizardStepBar::stepRect(int step) const
{
    // Steps count from 1. The division drops the remainder: a width of 803 gives steps of 200,
    // step 3 starts at 400, and the last 3 pixels belong to no step.
    const int w = width() / 4;
    return {(step - 1) * w, 0, w, height()};
}

void WizardStepBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &t = currentTheme();
    const QStringList titles{l10n().provider(), l10n().options(), l10n().name(), l10n().save()};
    for (int step = 1; step <= 4; ++step) {
        const QRect r = stepRect(step);
        const bool current = m_state->step() == step;
        // The save step is left out before its completeness is asked for, so it gets no tick.
        const bool complete = step != NewRemoteState::saveStep && m_state->isStepComplete(step);
        const QPointF c(r.x() + 20, r.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(current ? t.primary : complete ? t.primary.lighter(140) : t.hint);
        p.drawEllipse(c, 12, 12);
        p.setPen(QPen(t.onPrimary, 2));
        // The current step keeps its number even when it is complete.
        if (complete && !current) {
            p.drawLine(c + QPointF(-5, 0), c + QPointF(-1, 4));
            p.drawLine(c + QPointF(-1, 4), c + QPointF(6, -4));
        } else {
            QFont f = t.font();
            f.setPixelSize(12);
            f.setBold(current);
            p.setFont(f);
            p.drawText(QRectF(c.x() - 12, c.y() - 12, 24, 24), Qt::AlignCenter, QString::number(step));
        }
        QFont f = t.font();
        f.setPixelSize(13);
        f.setBold(current || complete);
        p.setFont(f);
        p.setPen(current || complete ? t.onDialogBox : t.mutedText);
        // The circle spans 8 to 32 from the step's left edge, so the title starts clear of it at
        // 38.
        p.drawText(QRect(r.x() + 38, r.y(), r.width() - 40, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   titles[step - 1]);
    }
}

void WizardStepBar::mousePressEvent(QMouseEvent *e)
{
    // The rectangles do not overlap, so one press reports one step at most. Whether that step may
    // be entered is left to the callback.
    for (int step = 1; step <= 4; ++step)
        if (stepRect(step).contains(e->position().toPoint()) && m_onStep)
            m_onStep(step);
}

} // namespace vantrel
