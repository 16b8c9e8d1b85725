#pragma once

#include <QWidget>

namespace vantrel {

// The body of a large dialog: it asks for its full size and never grows beyond it, but
// gives way down to what its layout needs when the window is smaller, so that a dialog
// opened in a small window is not cut off at its edges.
class PreferredSizeArea : public QWidget {
public:
    explicit PreferredSizeArea(QSize preferred, QWidget *parent = nullptr) : QWidget(parent), m_preferred(preferred)
    {
        setMaximumSize(preferred);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return m_preferred; }

private:
    QSize m_preferred;
};

} // namespace vantrel
