#pragma once

#include <QWidget>

#include <functional>

namespace vantrel {

class NewRemoteState;

// The wizard's four steps across the top: a numbered circle and a title each, a tick on
// a complete step; a click on one goes there at once.
class WizardStepBar : public QWidget {
public:
    WizardStepBar(const NewRemoteState *state, std::function<void(int step)> onStep, QWidget *parent = nullptr);
    QRect stepRect(int step) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    const NewRemoteState *m_state;
    std::function<void(int)> m_onStep;
};

} // namespace vantrel
