#pragma once

#include <QLabel>

namespace vantrel {

// One line of plain text that gives way to its neighbours: where the width it gets is
// short of its text it is cut with "…" (in the middle for paths, at the end for
// sentences, there between whole words) and shows the whole text as its tooltip. It asks
// for its text's width and takes less without complaint.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    enum class Cut { middle, endOfWord };

    explicit ElidedLabel(Cut cut = Cut::middle, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // What is drawn at the present width.
    QString shownText() const { return text(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    Cut m_cut;
    QString m_full;
};

// `text` cut to `width` pixels of `metrics` at a word's end with "…", or in the middle
// when it holds no break between words that fits.
QString elideAtWordEnd(const QString &text, const QFontMetrics &metrics, int width);

} // namespace vantrel
