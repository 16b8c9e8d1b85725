#pragma once

#include "gui/style/theme.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/waits.h"

#include <QAbstractAnimation>
#include <QImage>
#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace vantrel::test {

// The strongest contrast between a pixel of `area` and `ground`: what text, an icon or an
// edge drawn there shows at its core.
inline double strongestContrast(const QImage &image, const QRect &area, const QColor &ground)
{
    double best = 1;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), ground));
    return best;
}

// Closes every dialog open over `window` and runs the event loop until they are
// destroyed; whether they went within the time.
inline bool closeDialogs(QWidget *window)
{
    const QList<DialogOverlay *> open = DialogOverlay::openDialogs(window);
    for (DialogOverlay *d : open)
        d->close();
    return waitDestroyed(open);
}

// The folder VANTREL_SHOT_DIR names, where tests keep pictures of their screens; empty
// (no pictures) when unset.
inline QString shotDir() { return qEnvironmentVariable("VANTREL_SHOT_DIR"); }

// Lets what a change started show before a picture: the posted layouts and polish, and
// the window's animations (a reveal, a scroll) run to their end.
inline void settleForShot(QWidget *w)
{
    QWidget *top = w->window();
    (void)QTest::qWaitFor(
        [top] {
            QCoreApplication::sendPostedEvents();
            for (const QAbstractAnimation *a : top->findChildren<QAbstractAnimation *>())
                if (a->state() == QAbstractAnimation::Running)
                    return false;
            return true;
        },
        5000);
}

// With VANTREL_SHOT_DIR set, a picture of `w` once it has settled: <dir>/<name>.png.
inline void shoot(QWidget *w, const QString &name)
{
    const QString dir = shotDir();
    if (dir.isEmpty())
        return;
    settleForShot(w);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The same in the light and in the dark theme, as <name>-light.png and <name>-dark.png;
// the light theme is on again after. On a real display (Xvfb) VANTREL_SHOT_CMD, given
// the file <dir>/<name>.png, takes the screen as shown first.
inline void shootBothThemes(QWidget *w, const QString &name)
{
    const QString dir = shotDir();
    if (dir.isEmpty())
        return;
    settleForShot(w);
    const QString command = qEnvironmentVariable("VANTREL_SHOT_CMD");
    if (!command.isEmpty())
        QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"), command.arg(dir + QLatin1Char('/') + name + QStringLiteral(".png"))});
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral("-light.png"));
    ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
    settleForShot(w);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral("-dark.png"));
    ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
    settleForShot(w);
}

} // namespace vantrel::test
