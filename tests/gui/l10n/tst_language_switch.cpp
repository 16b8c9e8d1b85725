/*
 * Checks that a dialog already on screen changes its texts when the language setting changes. The
 * test registers its own notifier, builds the dialog against it and compares window title, label
 * and button after setUiLanguage calls.
 */
#include "core/common/service_slot.h"
#include "core/l10n/app_localizations_notifier.h"
#include "support/test_env.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace vantrel;

namespace {

// A view as every view of the application does it: texts applied when built and again
// whenever the catalogue changes.
class SmallDialog : public QDialog {
public:
    SmallDialog()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(title = new QLabel);
        layout->addWidget(button = new QPushButton);
        applyTexts();
        // The notifier is looked up once, here, so the test has to register its holder before it
        // builds the dialog.
        connect(&AppLocalizationsNotifier::instance(), &Notifier::changed, this, &SmallDialog::applyTexts);
    }
    void applyTexts()
    {
        const AppLocalizations &l = AppLocalizations::of();
        setWindowTitle(l.settings());
        title->setText(l.nFiles(2));
        button->setText(l.close());
    }
    QLabel *title;
    QPushButton *button;
};

} // namespace

class TestLanguageSwitch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openDialogFollowsTheSetting()
    {
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        SmallDialog dialog;
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.button->text(), QStringLiteral("Close"));

        holder.setUiLanguage(3); // German
        // Compared right after the call with no wait in between, so the change has to run through
        // applyTexts before setUiLanguage returns; a queued update would fail here.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Einstellungen"));
        QCOMPARE(dialog.title->text(), QStringLiteral("2 Dateien"));
        QCOMPARE(dialog.button->text(), QStringLiteral("Schließen"));

        holder.setUiLanguage(6); // Japanese
        QCOMPARE(dialog.title->text(), QStringLiteral("2ファイル"));
        QCOMPARE(dialog.button->text(), QStringLiteral("閉じる"));
        QVERIFY(dialog.isVisible());
    }
};

VANTREL_TEST_GUI_MAIN(TestLanguageSwitch)
#include "tst_language_switch.moc"
