#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStringList>

namespace vantrel {

struct AppTheme;

// The ribbon's height and the width of one button with its label.
inline constexpr int kRibbonHeight = 80;
inline constexpr int kRibbonLabelWidth = 80;

// A ribbon icon of the resources by name ("new_window").
QIcon ribbonIcon(const QString &name);
// The colour of icons and labels on the ribbon in theme `t`.
QColor ribbonOnColor(const AppTheme &t);

// How a ribbon label is drawn: its lines and the pixel size of their font.
struct RibbonLabelLayout {
    QStringList lines;
    int pixelSize = 11;
    bool elided = false; // cut with an ellipsis: it did not fit even in the smallest size
};

// Lays `text` out in at most two lines of `width` pixels, at `pixelSize` or, when a word
// would not fit, a little smaller. Lines break at a "\n", a space, a zero-width space, a
// soft hyphen (shown as "-"), after a hyphen, and in Japanese where kanji or katakana
// begin after another script; never inside a word. What fits nowhere is cut with "…".
RibbonLabelLayout layOutRibbonLabel(const QString &text, QFont font, int pixelSize, int width);

// One ribbon button: an outlined square with the icon and a label of at most two lines.
// A button whose screen does not exist yet has no action and shows disabled.
class RibbonButton : public QAbstractButton {
    Q_OBJECT
public:
    RibbonButton(const QIcon &icon, QWidget *parent = nullptr);
    void setRotateIcon(bool rotate);
    bool rotatesIcon() const { return m_rotate; }
    // The label as it is drawn in the current language.
    RibbonLabelLayout labelLayout() const;
    void setIconResource(const QIcon &icon);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QIcon m_icon;
    bool m_rotate = false;
    bool m_hovered = false;
};

} // namespace vantrel
