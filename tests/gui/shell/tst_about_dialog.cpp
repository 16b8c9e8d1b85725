/*
 * Opens the about dialog over a plain window and drives it as a user would, then checks how an
 * address that cannot be opened is reported. The first test is one sequence over a stack of
 * overlays: each notice opens above the main dialog and is closed again before the next step, so
 * the counts of open dialogs depend on that order. The second test reads the outcome from the
 * return value and from the process-wide log history.
 */
#include "core/common/app_log.h"
#include "core/shell/app_version.h"
#include "gui/style/launch_url.h"
#include "gui/shell/vantrel_about_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/style/theme.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace vantrel;

class TestAboutDialog : public QObject {
    Q_OBJECT

    static bool logged(const QString &message)
    {
        // Both level and text must match exactly, so the same message logged as a warning does not
        // count.
        for (const auto &e : Global::logger().history())
            if (e.level == QLatin1String("error") && e.message == message)
                return true;
        return false;
    }

private Q_SLOTS:
    void showsVersionAndBothNotices()
    {
        QWidget window;
        window.resize(1000, 760);
        window.show();
        // The VantrelAboutDialog object is a temporary that is gone after this statement; the rest
        // of the test works on the returned overlay alone.
        DialogOverlay *main = VantrelAboutDialog().showAboutDialog(&window);
        auto *version = main->findChild<QLabel *>(QStringLiteral("aboutVersion"));
        // A failed QVERIFY leaves the test function, so the next line never dereferences a null
        // label.
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("Version ") + appVersion());

        // The rclone notice opens over the main dialog with rclone's licence.
        auto *rcloneLink = main->findChild<QLabel *>(QStringLiteral("aboutRcloneLink"));
        // Emitting the signal directly stands in for a click, which would need the link's position
        // inside the label's text.
        Q_EMIT rcloneLink->linkActivated(QStringLiteral("#rclone"));
        QCOMPARE(DialogOverlay::openDialogs(&window).size(), 2);
        DialogOverlay *notice = DialogOverlay::openDialogs(&window).last();
        auto *text = notice->findChild<QLabel *>(QStringLiteral("rcloneNotice"));
        QVERIFY(text->text().startsWith(QStringLiteral("Permission is hereby granted, free of charge")));
        QVERIFY(text->text().contains(QStringLiteral("WITHOUT WARRANTY OF ANY KIND")));
        QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("noticeClose")), Qt::LeftButton);
        QCOMPARE(DialogOverlay::openDialogs(&window).size(), 1); // back at the main dialog

        auto *toolkitLink = main->findChild<QLabel *>(QStringLiteral("aboutToolkitLink"));
        Q_EMIT toolkitLink->linkActivated(QStringLiteral("#toolkit"));
        DialogOverlay *toolkit = DialogOverlay::openDialogs(&window).last();
        // qVersion() is the Qt version loaded at run time, which can differ from the one compiled
        // against.
        QVERIFY(toolkit->findChild<QLabel *>(QStringLiteral("toolkitFacts"))->text().contains(QString::fromLatin1(qVersion())));
        // Left open, this notice would still be counted by the final isEmpty() check.
        toolkit->close();

        // Without an address there is no licence agreement link at all.
        QVERIFY(!main->findChild<QLabel *>(QStringLiteral("aboutEula")));
        // The close icon is drawn in the text colour of the theme in force, dark included.
        auto *closeIcon = main->findChild<QToolButton *>(QStringLiteral("aboutCloseIcon"));
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
        const QImage icon = closeIcon->icon().pixmap(20).toImage();
        bool drawn = false;
        // One matching pixel is enough and ends both loops. QColor built from a pixel drops its
        // alpha, so an edge pixel with alpha 200 can still equal the opaque theme colour; the
        // alpha test keeps out nearly transparent ones.
        for (int y = 0; y < icon.height() && !drawn; ++y)
            for (int x = 0; x < icon.width() && !drawn; ++x)
                drawn = qAlpha(icon.pixel(x, y)) > 128 && QColor(icon.pixel(x, y)) == currentTheme().onSecondary;
        QVERIFY(drawn);
        // The controller is a single shared instance, so dark mode would otherwise carry over into
        // later tests.
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        QTest::mouseClick(closeIcon, Qt::LeftButton);
        QVERIFY(DialogOverlay::openDialogs(&window).isEmpty());
    }

    // An address the system cannot open is logged and nothing else happens.
    void unopenableAddressIsLogged()
    {
        QVERIFY(!launchURL(QStringLiteral("not an address")));
        QVERIFY(logged(QStringLiteral("Could not launch not an address")));
        // An empty address must also return false; its log entry, if there is one, is not checked.
        QVERIFY(!launchURL(QString()));
    }
};

VANTREL_TEST_GUI_MAIN(TestAboutDialog)
#include "tst_about_dialog.moc"
