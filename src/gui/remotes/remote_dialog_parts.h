#pragma once

#include "gui/style/shell_texts.h"
#include "gui/widgets/dialog_title_row.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QToolButton;

namespace vantrel {

// Sets the colour a label's (or button's) text is drawn in.
void colourText(QWidget *w, const QColor &colour);

QIcon searchIcon();
// An eye, crossed out while the value is hidden.
QIcon eyeIcon(bool shown);
// A grey question mark for a backend without an icon.
QPixmap unknownIconPixmap(int size);
// The remote's icon at `size`, or the grey question mark.
QPixmap remoteIconPixmap(const class RemoteItem &item, int size);

// A layer over the whole window while a save runs: dimmed, a progress circle in the
// middle, and a small close button that runs `onCancel` and takes the layer away. It
// takes every click, so nothing behind it can be used meanwhile.
class BusyLayer : public QWidget {
    Q_OBJECT
public:
    BusyLayer(QWidget *window, std::function<void()> onCancel);
    QToolButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void cancelled();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    void place();
    QToolButton *m_cancel;
};

} // namespace vantrel
