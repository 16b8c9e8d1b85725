/*
 * Drives the connection manager, its editor, the self-update flow and the connection notice with
 * simulated clicks and key presses, against a real rclone daemon that is started once for the
 * whole run. Around each test and data row, init() builds fresh preferences, services and a shown
 * window, and cleanup() takes them down again, window first. Most tests fill the registry with
 * storeConnections(), open the manager, press a button on a card and then compare what the window
 * shows with what the ConnectionController singleton holds. Results arrive asynchronously, so a
 * step that starts a request is followed by a waiting check before plain comparisons read the
 * rest.
 */
#include "core/common/app_log.h"
#include "core/common/precise_sleep.h"
#include "core/engine/connection_controller.h"
#include "core/engine/embedded_rclone_manager.h"
#include "core/jobs/job.h"
#include "core/jobs/job_state_log.h"
#include "core/services/services.h"
#include "gui/settings/connection_manager_dialog.h"
#include "gui/settings/connection_notice.h"
#include "core/settings/credential_store.h"
#include "gui/settings/new_connection_dialog.h"
#include "core/settings/preference_store.h"
#include "gui/settings/settings_dialog.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/style/theme.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/temp_prefs.h"
#include "support/test_env.h"
#include "support/waits.h"
#include "gui/widgets/dialog_overlay.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
// A QCheckBox reacts only over its indicator and text, and a layout may stretch it far wider than
// that. The click therefore goes 8 pixels from the left edge, not to the centre.
void tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

// Sends real key presses, so the field reports edits as it would for a user. Select-all plus
// Backspace removes the old content first; with an empty text that is all that happens, which is
// how a test empties a field.
void typeInto(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Collects the label texts below w, leaving out labels that are hidden inside it. isVisibleTo()
// asks whether a label would show if w did, so the result does not depend on w itself being on
// screen.
QStringList labelTexts(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->isVisibleTo(w))
            out << l->text();
    return out;
}

// Finds a card's button by its object name at any depth. A null card or an unknown name gives
// null, so callers that use the result directly rely on the card existing.
QPushButton *button(QWidget *card, const char *name)
{
    return card ? card->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
}

// A self-update that answers its code once the test opens the gate.
struct Gate {
    // The coroutine below polls this flag, and the test sets it on the same thread.
    bool open = false;
    int runs = 0;
};
// The coroutine keeps the raw pointer across its waits, so the gate must outlive it. The run is
// counted before the first wait: a test can see that the update has started while the gate still
// holds it back. Once opened, the gate is noticed at the next poll, about 10 ms later.
QCoro::Task<int> fakeSelfUpdate(Gate *gate, int code)
{
    ++gate->runs;
    while (!gate->open)
        co_await preciseSleep(10ms);
    co_return code;
}

} // namespace

// Members are destroyed in reverse order of declaration, so even without cleanup() the window
// would go before the services, and the services before the preference folder they work on.
class TestConnectionManager : public QObject {
    Q_OBJECT

    RcloneDaemon m_daemon;
    QString m_closedUrl;
    std::unique_ptr<TempPrefs> m_prefs;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<QWidget> m_window;

    // The registry is a singleton that outlives a single test; storeConnections() initialises it
    // again from the current test's preference store.
    ConnectionController &registry() { return ConnectionController::instance(); }

    // Carries the daemon's real address and login, so a connection test against it can succeed.
    // The OS and the rclone version stay unset until something fills them in.
    ConnectionInfo daemonConnection(const QString &name, bool internal = false)
    {
        return ConnectionInfo({.isInternal = internal, .displayName = name, .remoteAddress = m_daemon.url(),
                               .userName = m_daemon.user(), .password = m_daemon.password()});
    }

    // The last entry is the topmost dialog. top() gives null when none is open, so waits that may
    // run without a dialog test it before searching in it.
    QList<DialogOverlay *> dialogs() { return DialogOverlay::openDialogs(m_window.get()); }
    DialogOverlay *top() { return dialogs().isEmpty() ? nullptr : dialogs().last(); }
    // A dismissed notice remains a child of the window until it is deleted, so those already
    // leaving are skipped and the count means notices still being shown.
    QList<ConnectionNotice *> notices()
    {
        QList<ConnectionNotice *> out;
        for (auto *n : m_window->findChildren<ConnectionNotice *>(Qt::FindDirectChildrenOnly))
            if (!n->isLeaving())
                out << n;
        return out;
    }

    // Returns the manager only after its first reload has ended, so tests can read the cards at
    // once; null after 5 seconds without that. The dialog lives inside its overlay, so the pointer
    // is dead once the manager has been closed and deleted.
    ConnectionManagerDialog *openManager()
    {
        DialogOverlay *overlay = ConnectionManagerDialog::show(m_window.get());
        auto *dialog = overlay->findChild<ConnectionManagerDialog *>();
        if (!QTest::qWaitFor([dialog] { return !dialog->isReloading(); }, 5000))
            return nullptr;
        return dialog;
    }

    // The registry as the preference store holds it: the embedded rclone (current) on the
    // test daemon, "Alpha" on the same daemon and "Closed" on a port nobody listens on.
    bool storeConnections(bool withEmbedded)
    {
        auto &c = registry();
        QCoro::waitFor(c.init(&PreferenceStore::instance()));
        if (withEmbedded) {
            // The password goes into the credential store first, so it is already there when the
            // connection is set.
            QCoro::waitFor(c.credentialStore()->write(ConnectionController::embeddedCredentialKey(), m_daemon.password()));
            QCoro::waitFor(c.setInternalConnection(daemonConnection(ConnectionInfo::kEmbeddedName, true)));
            // daemonConnection() leaves the OS empty, so a filled one shows that the details of
            // the selected connection have arrived. Waiting here keeps that late update from
            // landing in the middle of a test.
            if (!QTest::qWaitFor([&c] { return c.selectedConnection() && !c.selectedConnection()->os().isEmpty(); }, 5000))
                return false;
        }
        ConnectionInfo alpha = daemonConnection(QStringLiteral("Alpha"));
        alpha.setOs(QStringLiteral("linux"));
        // The password is a distinctive text, so listsConnections() can search the whole dialog
        // for it.
        ConnectionInfo closed({.displayName = QStringLiteral("Closed"), .remoteAddress = m_closedUrl,
                               .userName = QStringLiteral("nobody"), .password = QStringLiteral("closed-secret")});
        // addConnection() answers with an error text, empty on success. Alpha is stored before
        // Closed, and the tests that take the first connection or compare card order depend on
        // that.
        if (!QCoro::waitFor(c.addConnection(alpha)).isEmpty() || !QCoro::waitFor(c.addConnection(closed)).isEmpty())
            return false;
        if (!withEmbedded) {
            // the first one becomes current: undo it
            if (!QTest::qWaitFor([&c] { return c.selectedConnection().has_value(); }, 5000))
                return false;
            // Both the live selection and its stored key are cleared, so neither names a current
            // connection when the manager opens.
            c.setSelectedConnection(std::nullopt);
            Prefs::selectedConnection.remove(PreferenceStore::instance());
        }
        return true;
    }

    // Gives the names in card order, without the embedded rclone, which has a card of its own. It
    // reads the property and not a label, so the wording on the card does not matter.
    static QStringList cardNames(ConnectionManagerDialog *d)
    {
        QStringList out;
        for (QWidget *c : d->externalCards())
            out << c->property("displayName").toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        m_closedUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
    }

    // Runs before each data row too, so no row sees connections or jobs saved by another. The
    // preferences come first because the services are configured with their path and folder.
    void init()
    {
        m_prefs = std::make_unique<TempPrefs>();
        ServicesConfig config;
        config.preferencesPath = m_prefs->path();
        config.documentsFolder = m_prefs->folder();
        config.useFakeCredentials = true;
        m_services = std::make_unique<Services>(config);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 820);
        m_window->show();
        ScaffoldKey::attach(m_window.get());
        // Clearing comes last, so checks on the log see only what the test itself caused.
        Global::logger().clear();
    }

    void cleanup()
    {
        // The hook is static and would outlive the test. selfUpdate() puts a lambda there that
        // refers to a local gate, which no longer exists by now.
        ConnectionManagerDialog::setSelfUpdate({});
        // dialogs() hands out a list of its own, so closing dialogs while walking through it is
        // fine.
        for (auto *d : dialogs())
            d->close();
        m_window.reset();
        QVERIFY(waitForRequestsToEnd()); // the reloads the selections started
        // Objects handed to deleteLater() normally wait for the event loop. Flushing them here
        // destroys them while the services still exist; after the resets below, their destructors
        // would run too late for that.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_services.reset();
        m_prefs.reset();
    }

    void listsConnections_data()
    {
        QTest::addColumn<bool>("withEmbedded");
        QTest::newRow("embedded and current") << true;
        QTest::newRow("no embedded, none current") << false;
    }
    void listsConnections()
    {
        QFETCH(bool, withEmbedded);
        QVERIFY(storeConnections(withEmbedded));
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);
        // The same two cards are expected in both rows: the embedded rclone never counts among the
        // external ones.
        QCOMPARE(cardNames(d), (QStringList{"Alpha", "Closed"}));
        QCOMPARE(button(d->card(QStringLiteral("Alpha")), "connect")->text(), QStringLiteral("Connect"));
        QCOMPARE(button(d->card(QStringLiteral("Closed")), "connect")->text(), QStringLiteral("Connect"));
        // The list is searched for whole label texts, so spacing matters: external cards write
        // "Address : " with a space before the colon, the embedded card "Address: " without.
        QVERIFY(labelTexts(d->card(QStringLiteral("Closed"))).contains(QStringLiteral("Address : ") + m_closedUrl));
        QVERIFY(labelTexts(d->card(QStringLiteral("Closed"))).contains(QStringLiteral("User name: nobody")));
        if (withEmbedded) {
            QCOMPARE(d->header()->text(), QStringLiteral("Connected to: Embedded Rclone"));
            QWidget *embedded = d->embeddedCard();
            QVERIFY(embedded);
            QVERIFY(labelTexts(embedded).contains(QStringLiteral("Address: ") + m_daemon.url()));
            // Exactly one label must carry a version, meaning a "v" followed by a digit. The bare
            // caption, as it would look before a version is known, does not match.
            QVERIFY(labelTexts(embedded).filter(QRegularExpression(QStringLiteral("^Rclone Version: v\\d"))).size() == 1);
            QCOMPARE(button(embedded, "connect")->text(), QStringLiteral("Connected"));
            QVERIFY(embedded->property("current").toBool());
            QVERIFY(!d->card(QStringLiteral("Alpha"))->property("current").toBool());
        } else {
            // With nothing selected the header is missing altogether, not merely empty.
            QVERIFY(!d->header());
            QVERIFY(!d->embeddedCard());
        }
        // Passwords show nowhere.
        const QString all = labelTexts(d).join(u'\n');
        QVERIFY(!all.contains(m_daemon.password()) && !all.contains(QStringLiteral("closed-secret")));
        if (withEmbedded)
            shootBothThemes(m_window.get(), QStringLiteral("connmgr"));
    }

    // Every card's texts and buttons show on its background in both themes, the current
    // card (the embedded rclone) and another one alike.
    void cardsReadableInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardsReadableInBothThemes()
    {
        QFETCH(bool, dark);
        ThemeController::instance().apply(kBlueThemeColor, dark ? ThemeController::Mode::dark : ThemeController::Mode::light,
                                          QLocale());
        // A failing QVERIFY returns from the function at once. The guard still puts the light
        // theme back, which matters because the theme controller is shared by the tests that
        // follow.
        auto lightAgain = qScopeGuard(
            [] { ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale()); });
        QVERIFY(storeConnections(true));
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);
        for (QWidget *card : {d->embeddedCard(), d->card(QStringLiteral("Alpha"))}) {
            QVERIFY(card);
            const QString name = card->property("displayName").toString();
            // Below the outline, above the first line: the card's own background.
            const QColor back = card->grab().toImage().pixelColor(card->width() / 2, 5);
            for (QLabel *l : card->findChildren<QLabel *>()) {
                const QColor text = l->palette().color(l->foregroundRole());
                // 4.5 is the WCAG AA minimum for text of normal size. By that formula #777777 on
                // white reaches only about 4.48 and would fail, while black on white reaches 21.
                QVERIFY2(contrastRatio(text, back) >= 4.5,
                         qPrintable(name + ": " + l->text() + " " + text.name() + " on " + back.name()));
            }
            // The text buttons (primary) show on the card at least as well as on the box around it.
            const QColor link = currentTheme().primary;
            const QColor box = currentTheme().dialogBox;
            // This limit is relative: the card may not make the link colour harder to read than
            // the dialog box does. If the link reaches 5.20 on the box, it needs 5.19 on the card;
            // the 0.01 absorbs rounding.
            QVERIFY2(contrastRatio(link, back) >= contrastRatio(link, box) - 0.01,
                     qPrintable(name + ": " + link.name() + " on " + back.name() + ", around it " + box.name()));
        }
    }

    // A card's connect tests the connection; only a successful test makes it current.
    void connectFromCard_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("answers");
        QTest::newRow("daemon answers") << "Alpha" << true;
        QTest::newRow("closed port") << "Closed" << false;
    }
    void connectFromCard()
    {
        QFETCH(QString, card);
        QFETCH(bool, answers);
        QVERIFY(storeConnections(true));
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);
        click(button(d->card(card), "connect"));
        // The notice appears once the connection test has ended, whatever its outcome, so from
        // here on the result is known.
        QTRY_COMPARE(notices().size(), 1);
        QCOMPARE(notices().first()->title(), QStringLiteral("Connection Test"));
        if (answers) {
            QCOMPARE(notices().first()->message(), QStringLiteral("Successfully connected to the server"));
            // The selection is made after the notice is shown and the cards follow the selection,
            // so each is waited for in turn. The header can then be compared directly.
            QTRY_COMPARE(registry().selectedConnection()->displayName(), card);
            QTRY_COMPARE(button(d->card(card), "connect")->text(), QStringLiteral("Connected"));
            QCOMPARE(d->header()->text(), QStringLiteral("Connected to: ") + card);
            // The embedded rclone was current before; its button going back to "Connect" shows
            // that the mark has moved and was not just added to a second card.
            QCOMPARE(button(d->embeddedCard(), "connect")->text(), QStringLiteral("Connect"));
            QCOMPARE(dialogs().size(), 1); // the manager alone
        } else {
            QCOMPARE(notices().first()->message(), QStringLiteral("Failed to connect to the server"));
            // The manager is already open, so a dialog on top proves nothing by itself; the search
            // for the named child tells the failure dialog from it.
            QTRY_VERIFY(top() && top()->findChild<QWidget *>(QStringLiteral("connectionFailedDialog")));
            QVERIFY(labelTexts(top()).contains(
                QStringLiteral("Unable to connect to the server. Please check your connection settings and server status and try again.")));
            // A failed test must leave the earlier selection alone: the embedded rclone stays
            // current.
            QCOMPARE(registry().selectedConnection()->displayName(), ConnectionInfo::kEmbeddedName);
            QCOMPARE(button(d->card(card), "connect")->text(), QStringLiteral("Connect"));
            shootBothThemes(m_window.get(), QStringLiteral("connmgr-failed"));
            click(top()->findChild<QAbstractButton *>(QStringLiteral("closeConnectionFailed")));
            QCOMPARE(dialogs().size(), 1);
        }
    }

    // Save needs a successful test of what the fields hold; the account box is no edit.
    void editorSavesOnlyAfterATest()
    {
        QVERIFY(storeConnections(true));
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);
        click(d->findChild<QAbstractButton *>(QStringLiteral("newConnection")));
        auto *editor = top()->findChild<NewConnectionDialog *>();
        QVERIFY(editor);
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(), QStringLiteral("New Connection"));
        // A new editor already complains about the empty name but not about the empty address. The
        // name error has to vanish with the first valid input.
        QVERIFY(editor->findChild<QLabel *>(QStringLiteral("displayNameError"))->isVisible());
        QVERIFY(!editor->findChild<QLabel *>(QStringLiteral("remoteAddressError"))->isVisible());

        typeInto(editor->displayNameField(), QStringLiteral("Beta"));
        QVERIFY(!editor->findChild<QLabel *>(QStringLiteral("displayNameError"))->isVisible());
        typeInto(editor->remoteAddressField(), m_daemon.url());
        typeInto(editor->userNameField(), m_daemon.user());
        typeInto(editor->passwordField(), m_daemon.password());
        QCOMPARE(editor->passwordField()->echoMode(), QLineEdit::Password);
        shootBothThemes(m_window.get(), QStringLiteral("connmgr-editor"));

        // Tells whether the topmost dialog is the message with this text, and closes it so the
        // editor is on top again for the next step. The texts are read before the click, since the
        // click may take the dialog away.
        const auto refusedWith = [this](const QString &text) {
            DialogOverlay *message = top();
            const bool shown = message && message->findChild<QWidget *>(QStringLiteral("connectionMessageDialog"))
                && labelTexts(message).contains(text);
            if (message)
                click(message->findChild<QAbstractButton *>(QStringLiteral("messageOk")));
            return shown;
        };
        click(editor->saveButton());
        QVERIFY(refusedWith(QStringLiteral("Test connection must be successful before saving.")));

        click(editor->testButton());
        QTRY_VERIFY(editor->isTested());
        QTRY_COMPARE(notices().size(), 1);
        // Typing a slash and deleting it leaves the address exactly as it was tested, yet the test
        // no longer counts: an edit cancels it, even if the final text is the same.
        QTest::keyClick(editor->remoteAddressField(), Qt::Key_Slash);
        QTest::keyClick(editor->remoteAddressField(), Qt::Key_Backspace);
        QVERIFY(!editor->isTested());
        click(editor->saveButton());
        QVERIFY(refusedWith(QStringLiteral("Test connection must be successful before saving.")));
        // Two means Alpha and Closed: the embedded rclone is not part of this list, and neither
        // refused save added anything.
        QCOMPARE(registry().connections().size(), 2);

        click(editor->testButton());
        QTRY_VERIFY(editor->isTested());
        // The box starts ticked. The first click hides the user name field, the second ticks it
        // again, and the successful test survives both, unlike the key presses above.
        tick(editor->accountBox());
        QVERIFY(!editor->userNameField()->isVisible());
        tick(editor->accountBox());
        QVERIFY(editor->isTested());
        // The spy records only signals sent after it was created, so it has to exist before the
        // click that saves.
        QSignalSpy finished(editor, &NewConnectionDialog::finished);
        click(editor->saveButton());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QTRY_COMPARE(cardNames(d), (QStringList{"Alpha", "Closed", "Beta"}));
        const ConnectionInfo &beta = registry().connections().constLast();
        QCOMPARE(beta.password(), m_daemon.password());
        QVERIFY(beta.useAccount());
        // Nobody typed a version; it can only come from the connection test, and it has to be
        // saved along with the fields.
        QVERIFY(!beta.rcloneVersion().isEmpty());

        // The password reached neither a log nor the preference file.
        QVERIFY(!Global::logger().messages().join(u'\n').contains(m_daemon.password()));
        for (const JobStateLogItem &item : JobStateLogNotifier::instance().value())
            QVERIFY(!item.details.contains(m_daemon.password()));
        // Reads the raw bytes of the file, so the password would be found under whatever key it
        // had been written.
        QFile ini(m_prefs->path());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains(m_daemon.password().toUtf8()));
    }

    // Display names: exact duplicates of saved connections are refused, so is the
    // embedded rclone's name (jobs belong to a connection by its name).
    void displayNames_data()
    {
        QTest::addColumn<QString>("editing"); // the saved connection edited, empty for a new one
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("saved");
        QTest::newRow("new, taken") << "" << "Alpha" << false;
        // The comparison respects letter case, so "alpha" may stand beside the saved "Alpha".
        QTest::newRow("new, other letter case") << "" << "alpha" << true;
        QTest::newRow("new, embedded's name") << "" << "Embedded Rclone" << false;
        QTest::newRow("new, empty") << "" << "" << false;
        // A connection being edited does not count as a duplicate of itself; without that
        // exception it could not be saved under its own name.
        QTest::newRow("edit, same name") << "Alpha" << "Alpha" << true;
        QTest::newRow("edit, another's name") << "Alpha" << "Closed" << false;
    }
    void displayNames()
    {
        QFETCH(QString, editing);
        QFETCH(QString, name);
        QFETCH(bool, saved);
        QVERIFY(storeConnections(true));
        std::optional<ConnectionInfo> edited;
        // The first connection is Alpha, the name used in the edit rows. The text itself is not
        // looked up; it only decides between editing and adding.
        if (!editing.isEmpty())
            edited = registry().connections().first();
        // The editor is opened here without the manager, so the test supplies the adding step
        // itself, straight into the registry.
        auto add = [](ConnectionInfo c) { return ConnectionController::instance().addConnection(std::move(c)); };
        auto *editor = new NewConnectionDialog(add, edited);
        openDialog(m_window.get(), editor, false);
        QSignalSpy finished(editor, &NewConnectionDialog::finished);
        if (edited) {
            QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(), QStringLiteral("Edit Connection"));
            QCOMPARE(editor->passwordField()->text(), m_daemon.password());
            QCOMPARE(editor->passwordField()->echoMode(), QLineEdit::Password);
        } else {
            typeInto(editor->remoteAddressField(), m_daemon.url());
            typeInto(editor->userNameField(), m_daemon.user());
            typeInto(editor->passwordField(), m_daemon.password());
        }
        typeInto(editor->displayNameField(), name);
        // A successful connection test comes first in each row, so a refused save can only be due
        // to the name.
        click(editor->testButton());
        QTRY_VERIFY(editor->isTested());
        // Cleared after the connection test, so the lines checked at the end come from the save.
        Global::logger().clear();
        click(editor->saveButton());
        if (saved) {
            QTRY_COMPARE(finished.count(), 1);
            // Editing keeps the count at two and replaces the entry at position 0; a new
            // connection makes three and lands at position 2, behind Alpha and Closed.
            QCOMPARE(registry().connections().size(), edited ? 2 : 3);
            QCOMPARE(registry().connections().at(edited ? 0 : 2).displayName(), name);
        } else {
            QTRY_VERIFY(top()->findChild<QWidget *>(QStringLiteral("connectionMessageDialog")));
            const QString reason = name.isEmpty() ? QStringLiteral("Display name cannot be empty. Please enter a display name.")
                                                  : QStringLiteral("Display name already exists. Please enter a different display name.");
            QVERIFY(labelTexts(top()).contains(reason));
            // The refused editor stays open with the entered name still in its field, so the user
            // can correct it.
            QCOMPARE(finished.count(), 0);
            QCOMPARE(registry().connections().size(), 2);
            QCOMPARE(editor->displayNameField()->text(), name);
        }
        // Each name checked for duplicates is logged next to the saved names it is compared with:
        // for "alpha" a line with "displayName = alpha" and one with "connectionInfo.displayName =
        // Alpha" are expected. The search respects letter case, so the two cannot be confused.
        if (!edited && !name.isEmpty()) {
            const QStringList lines = Global::logger().messages();
            QVERIFY(!lines.filter(QStringLiteral("isDuplicateDisplayName displayName = ") + name).isEmpty());
            QVERIFY(!lines.filter(QStringLiteral("isDuplicateDisplayName connectionInfo.displayName = Alpha")).isEmpty());
        }
    }

    void editFromCard()
    {
        QVERIFY(storeConnections(true));
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);
        click(button(d->card(QStringLiteral("Alpha")), "edit"));
        auto *editor = top()->findChild<NewConnectionDialog *>();
        QVERIFY(editor && editor->isEditing());
        QCOMPARE(editor->displayNameField()->text(), QStringLiteral("Alpha"));
        typeInto(editor->displayNameField(), QStringLiteral("Alpha 2"));
        click(editor->testButton());
        QTRY_VERIFY(editor->isTested());
        click(editor->saveButton());
        // The renamed card keeps its place at the front instead of moving to the end.
        QTRY_COMPARE(cardNames(d), (QStringList{"Alpha 2", "Closed"}));
        // The password was not touched in the editor and has to survive the rename.
        QCOMPARE(registry().connections().first().password(), m_daemon.password());

        // Closing the editor with its icon changes nothing.
        click(button(d->card(QStringLiteral("Closed")), "edit"));
        // Each opening creates a new editor; the pointer from the first edit must not be used
        // again.
        editor = top()->findChild<NewConnectionDialog *>();
        typeInto(editor->displayNameField(), QStringLiteral("Renamed"));
        click(editor->closeButton());
        QCOMPARE(dialogs().size(), 1);
        QCOMPARE(cardNames(d), (QStringList{"Alpha 2", "Closed"}));
    }

    // Deleting a connection deletes its jobs: the manager asks first.
    void deleteAsksFirst()
    {
        QVERIFY(storeConnections(true));
        Job job;
        // The job is tied to Alpha by name alone, and that is how deleting the connection finds
        // it.
        job.setTitle(QStringLiteral("photos")).setType(Job::kTypeSync).setConnectionName(QStringLiteral("Alpha"));
        QVERIFY(QCoro::waitFor(Job::insert(job)).ok());
        // Reads the stored jobs afresh at each call, so it can be used before and after the
        // deletion.
        const auto jobCount = [] { return QCoro::waitFor(Job::getAll()).value.size(); };
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);

        click(button(d->card(QStringLiteral("Alpha")), "delete"));
        QTRY_VERIFY(top() && top()->findChild<QAbstractButton *>(QStringLiteral("confirmProceed")));
        QVERIFY(labelTexts(top()).contains(
            QStringLiteral("Are you sure you want to delete Alpha? The jobs saved for this connection are deleted with it.")));
        click(top()->findChild<QAbstractButton *>(QStringLiteral("confirmClose")));
        QTest::qWait(50); // nothing to wait for: a delete would have started by now
        QCOMPARE(cardNames(d), (QStringList{"Alpha", "Closed"}));
        QCOMPARE(registry().connections().size(), 2);
        QCOMPARE(jobCount(), 1);

        click(button(d->card(QStringLiteral("Alpha")), "delete"));
        QTRY_VERIFY(top() && top()->findChild<QAbstractButton *>(QStringLiteral("confirmProceed")));
        click(top()->findChild<QAbstractButton *>(QStringLiteral("confirmProceed")));
        QTRY_COMPARE(cardNames(d), QStringList{"Closed"});
        QCOMPARE(registry().connections().size(), 1);
        // Compared without waiting: by the time the card has disappeared, the jobs must already be
        // gone.
        QCOMPARE(jobCount(), 0);
    }

    void selfUpdate_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("closeFirst"); // the manager closes while the update runs
        QTest::addColumn<QString>("result");
        // The result text carries the exit code as it came back. The two failing rows use
        // different codes, so a fixed text would not pass both.
        QTest::newRow("failed") << -2 << false << "Rclone selfupdate failed: -2";
        QTest::newRow("updated") << 0 << false << "Rclone selfupdate succeeded";
        QTest::newRow("manager closed meanwhile") << -3 << true << "Rclone selfupdate failed: -3";
    }
    void selfUpdate()
    {
        QFETCH(int, code);
        QFETCH(bool, closeFirst);
        QFETCH(QString, result);
        QVERIFY(storeConnections(true));
        Gate gate;
        ConnectionManagerDialog::setSelfUpdate([&gate, code] { return fakeSelfUpdate(&gate, code); });
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);
        // Turns null when the overlay is really destroyed, not just hidden. From then on d is
        // dangling, which is why the later checks on it are left out when the manager closes
        // first.
        QPointer<DialogOverlay> managerOverlay = top();

        // Cancel runs nothing.
        click(button(d->embeddedCard(), "selfUpdate"));
        QTRY_VERIFY(top()->findChild<QWidget *>(QStringLiteral("confirmSelfUpdateDialog")));
        QCOMPARE(top()->findChild<QLabel *>(QStringLiteral("selfUpdatePath"))->text(),
                 EmbeddedRcloneManager::instance().getRcloneExecutablePath());
        click(top()->findChild<QAbstractButton *>(QStringLiteral("cancelSelfUpdate")));
        QTest::qWait(50); // nothing to wait for: an update would have started by now
        QCOMPARE(gate.runs, 0);

        click(button(d->embeddedCard(), "selfUpdate"));
        QTRY_VERIFY(top()->findChild<QWidget *>(QStringLiteral("confirmSelfUpdateDialog")));
        if (code == -2)
            shootBothThemes(m_window.get(), QStringLiteral("connmgr-confirm"));
        click(top()->findChild<QAbstractButton *>(QStringLiteral("proceedSelfUpdate")));
        // The gate is still shut, so the update hangs at a known point and the busy state can be
        // checked without a race.
        QTRY_COMPARE(gate.runs, 1);
        QVERIFY(d->isSelfUpdating());
        QVERIFY(d->embeddedCard()->findChild<BusyIndicator *>());
        QVERIFY(!d->embeddedCard()->findChild<QLabel *>(QStringLiteral("rcloneVersion")));
        if (closeFirst) {
            // Closing the manager does not stop the update: its result still has to appear, now
            // directly on the window.
            click(d->findChild<QAbstractButton *>(QStringLiteral("managerCloseButton")));
            QTRY_VERIFY(!managerOverlay);
        }
        gate.open = true;
        // With the manager closed there is no dialog at all until the result arrives, hence the
        // test of top() for null.
        QTRY_VERIFY(top() && top()->findChild<QWidget *>(QStringLiteral("selfUpdateResultDialog")));
        QCOMPARE(top()->findChild<QLabel *>(QStringLiteral("selfUpdateResult"))->text(), result);
        if (!closeFirst) {
            QVERIFY(!d->isSelfUpdating());
            QVERIFY(d->embeddedCard()->findChild<QLabel *>(QStringLiteral("rcloneVersion")));
        }
        click(top()->findChild<QAbstractButton *>(QStringLiteral("selfUpdateResultOk")));
        // What remains is the manager, or nothing if it was closed during the update.
        QCOMPARE(dialogs().size(), closeFirst ? 0 : 1);
    }

    // A real self-update that never finishes (an elevation prompt left open): the card's
    // Cancel ends it, the result says it failed and the card leaves its updating state.
    void runningSelfUpdateIsCancelledFromTheCard()
    {
        QTemporaryDir appDir;
        QFile script(appDir.filePath(QStringLiteral("rclone")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script takes the place of rclone: "selfupdate" hangs for 30 seconds, other commands
        // go on to the real program with their arguments unchanged. Because of exec, sleep
        // replaces the shell, so ending the process ends the sleep too and leaves no child behind.
        script.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = selfupdate ]; then exec sleep 30; fi\nexec %1 \"$@\"\n")
                         .arg(RcloneDaemon::rcloneExecutable())
                         .toUtf8());
        // The file has to be closed before it is run: that writes out its content, and Linux
        // refuses to execute a file still open for writing.
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // No replacement for the self-update is installed in this test, so the manager runs the
        // script from this folder as a real process.
        EmbeddedRcloneManager::instance().setApplicationFolder(appDir.path());
        QVERIFY(storeConnections(true));
        ConnectionManagerDialog *d = openManager();
        QVERIFY(d);
        click(button(d->embeddedCard(), "selfUpdate"));
        QTRY_VERIFY(top()->findChild<QWidget *>(QStringLiteral("confirmSelfUpdateDialog")));
        click(top()->findChild<QAbstractButton *>(QStringLiteral("proceedSelfUpdate")));
        QTRY_VERIFY_WITH_TIMEOUT(EmbeddedRcloneManager::instance().isSelfUpdating(), 5000);
        QAbstractButton *cancel = d->embeddedCard()->findChild<QAbstractButton *>(QStringLiteral("cancelRunningSelfUpdate"));
        QVERIFY(cancel);
        click(cancel);
        // The limit of 10 seconds is well below the script's 30, so the result can only come from
        // the cancel and not from the sleep running out.
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->findChild<QWidget *>(QStringLiteral("selfUpdateResultDialog")), 10000);
        QCOMPARE(top()->findChild<QLabel *>(QStringLiteral("selfUpdateResult"))->text(),
                 QStringLiteral("Rclone selfupdate failed: -2"));
        // The dialog and the rclone manager each keep an updating state; both have to be cleared,
        // or a later update could be held back.
        QVERIFY(!d->isSelfUpdating());
        QVERIFY(!EmbeddedRcloneManager::instance().isSelfUpdating());
        QVERIFY(Global::logger().contains(QStringLiteral("rclone selfupdate cancelled")));
        EmbeddedRcloneManager::instance().stop(); // it took the test daemon as its own again
    }

    void openedFromTheSettingsDialog()
    {
        QVERIFY(storeConnections(true));
        SettingsDialog::show(m_window.get());
        click(top()->findChild<QPushButton *>(QStringLiteral("rcloneConnectionManager")));
        QTRY_VERIFY(top()->findChild<ConnectionManagerDialog *>());
        // The manager opens on top of the settings and does not replace them.
        QCOMPARE(dialogs().size(), 2);
    }

    // The notice stays over later dialogs, leaves after its time or at a click.
    void connectionNotice()
    {
        // Started before the notice is created, so the measured time is at least the notice's real
        // age. If it is still below kShown, the notice cannot be due to leave yet.
        QElapsedTimer sinceShown;
        sinceShown.start();
        ConnectionNotice *timed = showConnectionNotice(m_window.get(), QStringLiteral("T"), QStringLiteral("M"));
        QPointer<ConnectionNotice> watch(timed);
        showLoadingDialog(m_window.get());
        // The last child is drawn on top, so the notice has to raise itself above the loading
        // dialog opened after it.
        QTRY_COMPARE(m_window->children().constLast(), timed);
        QTRY_COMPARE(timed->x(), ConnectionNotice::kSideMargin);
        // In the 1000 pixel wide window this is 1000 minus the margin on both sides.
        QTRY_COMPARE(timed->width(), m_window->width() - 2 * ConnectionNotice::kSideMargin);
        QTest::qWait(1500); // the pause is the point: the notice stays for its time
        // A loaded machine may oversleep; the notice must still be there before its time.
        if (sinceShown.elapsed() < ConnectionNotice::kShown.count())
            QVERIFY(watch && !watch->isLeaving());
        QTRY_VERIFY_WITH_TIMEOUT(!watch, 3000);

        QPointer<ConnectionNotice> clicked = showConnectionNotice(m_window.get(), QStringLiteral("T"), QStringLiteral("M"));
        QTest::mouseClick(clicked, Qt::LeftButton);
        // The click marks the notice as leaving at once, while the object itself goes a little
        // later. Reading the flag through the pointer is therefore valid here, before the wait for
        // its deletion.
        QVERIFY(clicked->isLeaving());
        QTRY_VERIFY_WITH_TIMEOUT(!clicked, 2000);
    }
};

// The macro supplies the program's entry point. The .moc include below is needed because a class
// with Q_OBJECT is defined in a source file; without it the meta-object code would be missing at
// link time.
VANTREL_TEST_GUI_MAIN(TestConnectionManager)
#include "tst_connection_manager.moc"
