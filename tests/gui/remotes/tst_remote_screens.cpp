/*
 * Drives the remote and mount screens as a user would and checks the outcome both on screen and at
 * the daemon. One rclone daemon, one set of registered services and one window serve the whole
 * class, so tests put back what they change: the selected session, remotes, mounts, time limits.
 * Screens open as overlays on that window; the helpers find them by type, read the newest one as
 * the notice, and send real clicks and keys. Because most answers arrive later, steps poll for a
 * visible result before going on.
 */
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/common/ui_language.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/engine/fetch_remote_list.h"
#include "core/engine/rclone_paths.h"
#include "core/jobs/job.h"
#include "core/jobs/job_database.h"
#include "core/jobs/job_state_log.h"
#include "core/remotes/mount_marks.h"
#include "support/fake_platform.h"
#include "core/platform/platform.h"
#include "core/remotes/mount_controller.h"
#include "core/remotes/new_remote_controller.h"
#include "core/settings/preference_values.h"
#include "gui/explorer/folder_picker_dialog.h"
#include "gui/explorer/remote_folder_dialog.h"
#include "gui/remotes/mount_dialog.h"
#include "gui/remotes/mount_manager_dialog.h"
#include "gui/widgets/elided_label.h"
#include "gui/remotes/new_remote_dialog.h"
#include "gui/remotes/remote_manager_dialog.h"
#include "gui/style/catalogue.h"
#include "gui/style/screen_openers.h"
#include "gui/style/theme.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/remote_card.h"
#include "support/canned_server.h"
#include "support/fuse_probe.h"
#include "support/layout_checks.h"
#include "support/process_probe.h"
#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Goes through the open overlays and returns the first body that is a T, or null when there is
// none. Tests use it in both directions: polled until a screen appears, and negated to see that a
// screen has closed.
template <typename T>
T *openScreen(QWidget *window)
{
    for (DialogOverlay *o : DialogOverlay::openDialogs(window))
        if (auto *t = qobject_cast<T *>(o->body()))
            return t;
    return nullptr;
}

// The texts of the newest notice.
QString alertText(QWidget *window)
{
    const QList<DialogOverlay *> open = DialogOverlay::openDialogs(window);
    // Without an open overlay the result is empty. With a screen open but no notice above it, the
    // newest overlay is that screen, so its own labels come back; callers therefore look for a
    // phrase instead of testing for any text.
    if (open.isEmpty())
        return {};
    QStringList texts;
    // The texts of separate labels are joined with a line break, so a phrase has to sit within one
    // label, or be matched with the break included.
    for (QLabel *l : open.last()->body()->findChildren<QLabel *>())
        texts << l->text();
    return texts.join(QLatin1Char('\n'));
}

void closeNewest(QWidget *window)
{
    // Closes one overlay, the last of the list, so a notice goes while the dialog below it stays.
    // Does nothing when no overlay is open.
    const QList<DialogOverlay *> open = DialogOverlay::openDialogs(window);
    if (!open.isEmpty())
        open.last()->close();
}

void click(QWidget *w)
{
    // A failing check in a helper returns from the helper alone: the failure is recorded, but the
    // calling test runs on with its next line.
    QVERIFY(w);
    // Shown once its layout has run, which a loaded machine may leave for a moment.
    QTRY_VERIFY2(w->isVisible(), qPrintable(w->objectName()));
    // A click lands on what is under the pointer: let the layouts settle and bring the
    // widget into view first.
    QCoreApplication::sendPostedEvents();
    // Walks from the widget up to the window, so with nested scroll areas the inner one is
    // scrolled before the outer one.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            // The content takes its current size first; scrolling against an old size could leave
            // the widget outside the visible part, and the click would miss it.
            scroll->widget()->adjustSize();
            QCoreApplication::sendPostedEvents();
            scroll->ensureWidgetVisible(w);
        }
    QCoreApplication::processEvents();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void clickRow(QAbstractItemView *list, int row)
{
    // Also catches a row of -1, as a lookup by name may give for an entry that is not in the list.
    QVERIFY(row >= 0 && row < list->model()->rowCount());
    const QModelIndex index = list->model()->index(row, 0);
    // The row is scrolled in before its rectangle is read, because visualRect is in viewport
    // coordinates and changes with scrolling. The click goes to the viewport for the same reason.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// Opens the chooser of an option and picks the entry whose value is `value`.
void choose(NewRemoteDialog *wizard, const QString &option, const QString &value, bool *withHeader = nullptr)
{
    // The menu is found as the application's active popup, so no other popup may be open at this
    // point. The assignment inside the polled condition leaves the menu in the variable once it is
    // there.
    click(wizard->chooserButton(option));
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QAction *pick = nullptr;
    // Matches on the action's data and not on its shown text, and keeps the first match if a value
    // occurs twice.
    for (QAction *a : menu->actions())
        if (!pick && a->data().toString() == value)
            pick = a;
    // A header is recognised as a first entry that is disabled. It is read before the check of
    // `pick`, so the caller gets its answer even when the value is missing.
    if (withHeader)
        *withHeader = !menu->actions().first()->isEnabled();
    QVERIFY2(pick, qPrintable(value));
    // The entry is chosen by keyboard: it is made the active one and Return triggers it, which
    // needs no position inside the menu.
    menu->setActiveAction(pick);
    QTest::keyClick(menu, Qt::Key_Return);
}

void type(QLineEdit *field, const QString &text)
{
    QVERIFY(field);
    // The old text is removed by keys before the new text is typed, so the result is exactly
    // `text`. An empty `text` just clears the field, which the refusal cases of mountFlow rely on.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

// The remote cards, the new-remote wizard, the remote manager, the mount dialog and the
// mount manager against a real daemon, driven by clicks and typing.
class TestRemoteScreens : public QObject {
    Q_OBJECT

    RcSession m_session;
    // Each service stands before its registration. Members are destroyed in reverse order, so a
    // registration ends before the object it points to is gone.
    SyncItemsInfo m_info;
    ServiceRegistration<SyncItemsInfo> m_infoSlot{&m_info};
    FetchRemoteList m_remotes;
    ServiceRegistration<FetchRemoteList> m_remotesSlot{&m_remotes};
    NewRemoteController m_catalogue;
    ServiceRegistration<NewRemoteController> m_catalogueSlot{&m_catalogue};
    MountController m_mounts;
    ServiceRegistration<MountController> m_mountsSlot{&m_mounts};
    JobStateLogNotifier m_log;
    ServiceRegistration<JobStateLogNotifier> m_logSlot{&m_log};
    RcloneDaemon m_daemon;
    // The last member, so it is destroyed first, together with the widgets it owns and while the
    // services and the daemon still exist.
    QWidget m_window;

    QJsonObject remoteConfig(const QString &name) const
    {
        QByteArray answer;
        // Asks the daemon directly and not the application's list, so a test sees what was really
        // stored. An answer that is no JSON object gives an empty object, which is how a deleted
        // remote shows up in the tests.
        m_daemon.post(QStringLiteral("config/get"), QJsonDocument(QJsonObject{{"name", name}}).toJson(), &answer);
        return QJsonDocument::fromJson(answer).object();
    }
    bool listed(const QString &name) const
    {
        // Looks in the application's own list of remotes, which can lag behind the daemon after a
        // change; callers that have just deleted a remote poll this.
        for (const RemoteItem &r : m_remotes.remoteItems())
            if (r.remoteName == name)
                return true;
        return false;
    }
    // Opens the remote manager and waits for the reload it starts: the cards are built
    // again when it lands, so a card taken before would be gone.
    RemoteManagerDialog *openManager()
    {
        // The spy has to exist before the dialog is shown, or a change signalled early would be
        // missed and the wait would run its full 10 seconds. In that case the result is null.
        QSignalSpy reloaded(&m_remotes, &Notifier::changed);
        RemoteManagerDialog::show(&m_window);
        if (!QTest::qWaitFor([&] { return !reloaded.isEmpty(); }, 10000))
            return nullptr;
        return openScreen<RemoteManagerDialog>(&m_window);
    }
    // The card of a remote in the manager's grid.
    static RemoteCard *cardOf(RemoteManagerDialog *manager, const QString &name)
    {
        // The pointer is good until the manager builds its cards again, so take it after
        // openManager and fetch it anew after a reload. Null when the remote has no card.
        for (RemoteCard *c : manager->cards())
            if (c->remoteItem().remoteName == name)
                return c;
        return nullptr;
    }
    // The callback adds one to `*done` for each finished wizard, so a test can pass the same
    // counter twice and expect 1, then 2. The integer has to outlive the dialog. Without `edit`
    // the wizard starts a new remote; with a name it loads that remote.
    NewRemoteDialog *openWizard(int *done, std::optional<QString> edit = std::nullopt)
    {
        NewRemoteDialog::show(&m_window, [done] { ++*done; }, edit ? "Edit Remote" : "New Remote", edit);
        return openScreen<NewRemoteDialog>(&m_window);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The daemon comes first because its address and login are known only once it runs. The
        // session has to be selected before the init calls below, which ask for remotes, providers
        // and mount options.
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true);
        // This is the file that mountFlow later reads through a real mount of the alias remote,
        // and `sub` is the folder that browseFromTheRoot looks for in the picker.
        m_daemon.writeFile(QStringLiteral("sub/f.txt"), "through the mount");
        QCoro::waitFor(m_remotes.init());
        QCoro::waitFor(m_catalogue.init());
        QCoro::waitFor(m_mounts.init());
        // Checked once here, since the wizard and mount tests would otherwise fail later with
        // messages that do not point to the missing catalogue or options.
        QVERIFY(!m_catalogue.providers().isEmpty());
        QVERIFY(m_mounts.mountOptions());
        // Starts with just the root folder. mountFlow checks that mount points are added to this
        // list with a trailing slash and taken out again on unmount.
        m_info.localRoots = {QStringLiteral("/")};
        // Both openers lead to the same wizard. The remote name as the last argument is what turns
        // it into an edit; the title is only a text.
        ScreenOpeners &openers = ScreenOpeners::current();
        openers.newRemote = [](QWidget *from, std::function<void()> done) {
            NewRemoteDialog::show(from, std::move(done), "New Remote");
        };
        openers.editRemote = [](QWidget *from, const QString &name, std::function<void()> done) {
            NewRemoteDialog::show(from, std::move(done), "Edit Remote", name);
        };
        m_window.resize(1400, 1000);
        m_window.show();
        ScaffoldKey::attach(&m_window);
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }
    void init()
    {
        // Screenshots of the dark theme: VANTREL_SHOT_THEME=dark.
        const bool dark = qEnvironmentVariable("VANTREL_SHOT_THEME") == QLatin1String("dark");
        // Applied again before each test function and data row, so a theme or locale that one test
        // set does not carry over into the next.
        ThemeController::instance().apply(kBlueThemeColor, dark ? ThemeController::Mode::dark : ThemeController::Mode::light,
                                          QLocale());
        // Tests assert that a line is, or is not, in the log; clearing it limits those checks to
        // what the current test caused.
        Global::logger().clear();
    }
    // A test that stops at a failed check leaves its dialogs open. Closing them here keeps
    // openScreen and alertText from finding them in the next test.
    void cleanup() { QVERIFY(closeDialogs(&m_window)); }

    // The rows surround the point where the layout changes: from width 150 to 160 the scale goes
    // from 0.8 to 1.0 and the spacing from 1 to 4, while the font stays at 11. The last row shows
    // the font at 14 for a width of 260.
    void cardMetrics_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("font");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("spacing");
        QTest::newRow("narrow") << 90 << 7 << 0.8 << 1;
        QTest::newRow("150") << 150 << 11 << 0.8 << 1;
        QTest::newRow("160") << 160 << 11 << 1.0 << 4;
        QTest::newRow("180") << 180 << 13 << 1.0 << 4;
        QTest::newRow("wide") << 260 << 14 << 1.0 << 4;
    }
    void cardMetrics()
    {
        QFETCH(int, width);
        QFETCH(int, font);
        QFETCH(qreal, scale);
        QFETCH(int, spacing);
        // The extra parentheses keep the commas of the brace list from being read as further macro
        // arguments.
        QCOMPARE(RemoteCardMetrics::forWidth(width), (RemoteCardMetrics{font, scale, spacing}));
    }

    // A local-backed remote answers used and free: a legend and a ring of two shares
    // that add up to 100 %; a memory remote cannot tell ("Not measured"); so does a
    // query that takes too long. The compact card has no ring and no Edit or Delete.
    void cardsShowUsage()
    {
        auto *box = new QWidget(&m_window);
        box->setGeometry(0, 0, 800, 300);
        box->show();
        // The cards are placed by hand in a plain box, without a layout, so their widths and
        // therefore their metrics are known: 260 for the full cards and 180 for the compact one.
        auto *ali = new RemoteCard(m_remotes.getRemoteItem("ali"), {}, false, 0, box);
        ali->setGeometry(0, 0, 260, 260);
        auto *mem = new RemoteCard(m_remotes.getRemoteItem("mem"), {}, false, 0, box);
        mem->setGeometry(270, 0, 260, 260);
        auto *compact = new RemoteCard(m_remotes.getRemoteItem("ali"), {}, true, 1, box);
        compact->setGeometry(540, 0, 180, 150);
        for (QWidget *w : {static_cast<QWidget *>(ali), static_cast<QWidget *>(mem), static_cast<QWidget *>(compact)})
            w->show();
        // Three queries run at the same time, and the checks below need the results of all three
        // cards. The wait of 15 seconds is longer than the 10 second limit used for a usage query,
        // so a query that runs into its limit still ends within it.
        QTRY_VERIFY_WITH_TIMEOUT(ali->usageShown() && mem->usageShown() && compact->usageShown(), 15000);
        const QStringList legend = ali->legendLines();
        QCOMPARE(legend.size(), 2);
        QVERIFY2(legend[0].startsWith("Used ") && legend[1].startsWith("Free "), qPrintable(legend.join('|')));
        QCOMPARE(ali->usageMessage(), QString());
        QCOMPARE(ali->ring()->titles().size(), 2);
        // Compared with a tolerance because the shares are floating point and may not add up to
        // exactly 100.
        double sum = 0;
        for (const UsageSection &s : ali->ring()->sections())
            sum += s.percent;
        QVERIFY(qAbs(sum - 100) < 1e-6);
        // The shares read at the legend's size, whole and inside the ring's box.
        const QFont titleFont = ali->ring()->titleFont();
        QCOMPARE(titleFont.pixelSize(), ali->metrics().baseFont);
        const QList<QRectF> titleRects = ali->ring()->titleRects();
        QCOMPARE(titleRects.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The rectangle has to be at least as wide as the text drawn in the title font,
            // otherwise the share would be cut; the next check keeps it from running out of the
            // ring.
            QVERIFY(titleRects[i].width() >= QFontMetricsF(titleFont).horizontalAdvance(ali->ring()->titles()[i]));
            QVERIFY(QRectF(ali->ring()->rect()).contains(titleRects[i]));
        }
        QCOMPARE(mem->usageMessage(), QStringLiteral("Not measured"));
        QVERIFY(mem->legendLines().isEmpty());
        // The compact card returns null for parts it does not have, so code that uses these
        // accessors on a card of unknown kind has to check them.
        QVERIFY(!compact->ring() && !compact->editButton() && !compact->deleteButton());
        QCOMPARE(compact->legendLines().size(), 2);
        // The same values as the row for width 180 in cardMetrics_data, which is the width this
        // card was given.
        QCOMPARE(compact->metrics(), (RemoteCardMetrics{13, 1, 4}));
        shoot(box, QStringLiteral("cards-") + (currentTheme().isDark() ? "dark" : "light"));

        // A daemon that does not answer in time: stopped, so no answer can win the race
        // against the time limit.
        m_remotes.setAboutTimeout(std::chrono::milliseconds(200));
        // The service is shared by the whole class, so the limit is set back even if a check below
        // returns early; 200 ms would let later usage queries run out.
        auto restore = qScopeGuard([this] { m_remotes.setAboutTimeout(std::chrono::milliseconds(10000)); });
        // Declared after the guard and so destroyed before it: the stopped state ends first, then
        // the time limit goes back.
        const StoppedProcess stopped(m_daemon.pid());
        QVERIFY(stopped.stopped());
        // This card showed a legend and an empty message before, so the message seen next can come
        // only from the refresh that got no answer.
        ali->refresh();
        QTRY_COMPARE(ali->usageMessage(), QStringLiteral("Not measured"));
        delete box;
    }

    // An alias remote made through the wizard, edited with its values loaded (its
    // backend cannot be switched), and deleted from its card in the remote manager.
    void aliasThroughTheWizard()
    {
        // One counter is used for the create and the edit wizard, so the expected values are 1 and
        // then 2.
        const QString target = m_daemon.aliasRoot() + QStringLiteral("/sub");
        int done = 0;
        NewRemoteDialog *wizard = openWizard(&done);
        QVERIFY(wizard);
        QVERIFY(!wizard->isStepComplete(NewRemoteDialog::providerStep));
        shoot(wizard->window(), QStringLiteral("wizard-1-provider-") + (currentTheme().isDark() ? "dark" : "light"));
        QTest::keyClicks(wizard->searchBox(), "alias");
        const QStringList shown = wizard->shownBackendNames();
        // Both halves are needed: the wanted backend has to remain, and the list has to be shorter
        // than the catalogue, or a search that filters nothing would pass.
        QVERIFY2(shown.contains("alias") && shown.size() < m_catalogue.providers().size(), qPrintable(shown.join(',')));
        // The row is looked up after the search text is typed, since the filter changes the
        // positions of the rows.
        clickRow(wizard->backendList(), wizard->rowOf("alias"));
        QCOMPARE(wizard->selectedBackend().name, QStringLiteral("alias"));
        QVERIFY(wizard->isStepComplete(NewRemoteDialog::providerStep));
        QVERIFY(!wizard->isStepComplete(NewRemoteDialog::optionsStep));

        click(wizard->nextButton());
        QCOMPARE(wizard->step(), int(NewRemoteDialog::optionsStep));
        // The error for the required option is there as soon as the step opens, before anything is
        // typed, and goes with the first valid text.
        QVERIFY(wizard->optionError("remote")->isVisible());
        type(wizard->optionField("remote"), target);
        QVERIFY(!wizard->optionError("remote")->isVisible());
        QVERIFY(wizard->isStepComplete(NewRemoteDialog::optionsStep));
        shoot(wizard->window(), QStringLiteral("wizard-2-options-") + (currentTheme().isDark() ? "dark" : "light"));

        // Leads from the options to the name step. The step number is checked because the
        // following clicks use the same button, whose effect depends on the step.
        click(wizard->nextButton());
        QCOMPARE(wizard->step(), int(NewRemoteDialog::nameStep));
        // The Save step lists what is missing, and Save does nothing until it is there.
        click(wizard->nextButton());
        // Reaching the Save step without a name is allowed; the missing field is reported there
        // and blocks the save, not the move between steps.
        QCOMPARE(wizard->saveSummary(), QStringList{"Remote name: This field is required"});
        // On the last step the same button saves. With a field missing it only writes the log line
        // checked next, and the wizard stays where it is, so Back returns to the name step.
        click(wizard->nextButton());
        QVERIFY(Global::logger().contains("save not okay"));
        click(wizard->backButton());
        // A name rclone refuses says why on the Name step and the Save step, and Save
        // asks rclone nothing; the field's label stays while the name is typed. (The
        // reasons for each refused name are the state's, tested with it.)
        auto *nameLabel = wizard->findChild<QLabel *>("remoteNameLabel");
        auto *nameError = wizard->findChild<QLabel *>("remoteNameError");
        const QString refusedName = QStringLiteral("al/ias");
        const QString reason = QStringLiteral("\"/\" cannot stand in a remote name");
        // The slash makes the name invalid. The same reason has to show beside the field and again
        // in the summary, so the text is kept in one variable for both checks.
        type(wizard->nameField(), refusedName);
        QVERIFY(nameLabel->isVisible());
        QCOMPARE(nameLabel->text(), QStringLiteral("Remote name*"));
        QVERIFY2(nameError->isVisible() && nameError->text().contains(reason), qPrintable(nameError->text()));
        QVERIFY(!wizard->isStepComplete(NewRemoteDialog::nameStep));
        click(wizard->nextButton());
        QCOMPARE(wizard->saveSummary().size(), 1);
        QVERIFY(wizard->saveSummary().first().contains(reason));
        click(wizard->nextButton());
        QVERIFY(settle()); // a save would have been asked
        // Three signs that nothing was saved: the wizard is still open, no failure is shown, and
        // the name is not in the list.
        QVERIFY(openScreen<NewRemoteDialog>(&m_window));
        // With no notice open alertText returns the labels of the wizard itself, so the check
        // looks for the failure phrase and does not demand an empty text.
        QVERIFY(alertText(&m_window).isEmpty() || !alertText(&m_window).contains("Failed to save"));
        QVERIFY(!listed(refusedName));
        click(wizard->backButton());
        // Replaces the refused name, so the error text has to be cleared again and the summary
        // becomes ready.
        type(wizard->nameField(), "newali");
        QVERIFY(nameError->text().isEmpty());
        shoot(wizard->window(), QStringLiteral("wizard-3-name-") + (currentTheme().isDark() ? "dark" : "light"));
        click(wizard->nextButton());
        QCOMPARE(wizard->saveSummary(), QStringList{"Ready to save"});
        QVERIFY(!wizard->showsOAuthNotice()); // the embedded daemon
        shoot(wizard->window(), QStringLiteral("wizard-4-save-") + (currentTheme().isDark() ? "dark" : "light"));
        click(wizard->nextButton());
        // The callback tells that the save went through, and the wizard closes afterwards by
        // itself, which is why both are polled before the stored values are read.
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 10000);
        QTRY_VERIFY(!openScreen<NewRemoteDialog>(&m_window));
        QVERIFY(listed("newali"));
        QCOMPARE(remoteConfig("newali").value("remote").toString(), target);

        // Edit: the stored value is loaded, the backend stays alias.
        wizard = openWizard(&done, QStringLiteral("newali"));
        // The stored values arrive from the daemon after the dialog is open; reading the fields
        // earlier would find them empty.
        QTRY_VERIFY(wizard->editLoaded());
        QCOMPARE(wizard->selectedBackend().name, QStringLiteral("alias"));
        QVERIFY(wizard->isBackendLocked());
        QVERIFY(wizard->nameField()->isReadOnly());
        QCOMPARE(wizard->nameField()->text(), QStringLiteral("newali"));
        QCOMPARE(wizard->optionField("remote")->text(), target);
        // Picks a row that is certainly not alias: row 1 if alias is at 0, otherwise row 0.
        // Clicking it must change neither the backend nor the loaded option value.
        const int other = wizard->rowOf("alias") == 0 ? 1 : 0;
        clickRow(wizard->backendList(), other);
        QCOMPARE(wizard->selectedBackend().name, QStringLiteral("alias"));
        QCOMPARE(wizard->optionField("remote")->text(), target);
        // Next leads to the options, where the target is changed, then to the name and to Save;
        // the fourth click saves. The name is not typed because the field is read-only in an edit.
        click(wizard->nextButton());
        type(wizard->optionField("remote"), target + QStringLiteral("/deeper"));
        click(wizard->nextButton());
        click(wizard->nextButton());
        QCOMPARE(wizard->saveSummary(), QStringList{"Ready to save"});
        click(wizard->nextButton());
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 10000);
        // Read back from the daemon, to show that the edit replaced the stored target and not just
        // the text in the wizard.
        QCOMPARE(remoteConfig("newali").value("remote").toString(), target + QStringLiteral("/deeper"));

        // Delete from the remote manager's card: asked first, then gone from the grid.
        RemoteManagerDialog *manager = openManager();
        QVERIFY(manager);
        RemoteCard *card = cardOf(manager, QStringLiteral("newali"));
        QVERIFY(card);
        QCOMPARE(manager->cards().size(), 4); // loc, ali, mem, newali
        QTRY_VERIFY_WITH_TIMEOUT(card->usageShown(), 15000);
        shoot(manager->window(), QStringLiteral("remote-manager-") + (currentTheme().isDark() ? "dark" : "light"));
        click(card->deleteButton());
        // The first click only opens the question. The newest overlay is then the question, so the
        // confirm button is looked up inside it and not in the whole window.
        QTRY_VERIFY(alertText(&m_window).contains("Are you sure you want to delete newali?"));
        auto *confirm = DialogOverlay::openDialogs(&m_window).last()->findChild<QPushButton *>("confirmDeleteDelete");
        click(confirm);
        // The deletion is checked in three places in the order it arrives: the application's list,
        // the grid of the manager, which drops from 4 cards to 3, and the configuration held by
        // the daemon.
        QTRY_VERIFY_WITH_TIMEOUT(!listed("newali"), 10000);
        QTRY_COMPARE(manager->cards().size(), 3);
        QVERIFY(remoteConfig("newali").isEmpty());
    }

    // Two backends are used so that the wizard cannot pass by selecting a fixed one. Memory has no
    // target to compare, so the option value is checked for alias alone.
    void editFromACard_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("backend");
        QTest::newRow("alias") << QStringLiteral("ali") << QStringLiteral("alias");
        QTest::newRow("memory") << QStringLiteral("mem") << QStringLiteral("memory");
    }
    // Edit on a card of the remote manager opens the wizard with the remote's stored
    // backend and values, locked to that backend.
    void editFromACard()
    {
        QFETCH(QString, remote);
        QFETCH(QString, backend);
        RemoteManagerDialog *manager = openManager();
        QVERIFY(manager);
        RemoteCard *card = cardOf(manager, remote);
        QVERIFY(card);
        // The button may be missing or hidden just after the cards were built, so its existence is
        // tested before its visibility.
        QTRY_VERIFY(card->editButton() && card->editButton()->isVisible());
        click(card->editButton());
        NewRemoteDialog *wizard = nullptr;
        QTRY_VERIFY((wizard = openScreen<NewRemoteDialog>(&m_window)));
        QTRY_VERIFY(wizard->editLoaded());
        QCOMPARE(wizard->selectedBackend().name, backend);
        QVERIFY(wizard->isBackendLocked());
        QCOMPARE(wizard->nameField()->text(), remote);
        if (backend == QLatin1String("alias"))
            QCOMPARE(wizard->optionField("remote")->text(), m_daemon.aliasRoot());
    }

    // The backend list answers the keyboard as well as clicks: the arrows move along the
    // rows shown, Space and Return choose the current one.
    void backendByKeyboard()
    {
        int done = 0;
        NewRemoteDialog *wizard = openWizard(&done);
        // The search has to leave at least two rows, since the test moves from the first to the
        // second, and fewer than the whole catalogue, to show that the arrows follow the filtered
        // rows.
        QTest::keyClicks(wizard->searchBox(), "st");
        const QStringList shown = wizard->shownBackendNames();
        QVERIFY2(shown.size() >= 2 && shown.size() < m_catalogue.providers().size(), qPrintable(shown.join(',')));
        QAbstractItemView *list = wizard->backendList();
        list->setFocus();
        // Home makes the first row current whatever was current before, so Space is expected to
        // select the first shown name. Down then moves one row, and Return selects the second.
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(wizard->selectedBackend().name, shown[0]);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(wizard->selectedBackend().name, shown[1]);
        QVERIFY(wizard->isStepComplete(NewRemoteDialog::providerStep));
    }

    // s3 with the provider Ceph: only the options that apply to Ceph are shown and
    // stored; the secret key is obscured (with a show toggle) and never logged.
    void s3WithAProvider()
    {
        // A text that would not occur in the log by chance, so finding it there at the end would
        // mean that the value itself was written.
        const QString secret = QStringLiteral("sekrit-value-42");
        int done = 0;
        NewRemoteDialog *wizard = openWizard(&done);
        QTest::keyClicks(wizard->searchBox(), "s3");
        clickRow(wizard->backendList(), wizard->rowOf("s3"));
        click(wizard->nextButton());
        // Taken before a provider is chosen, to prove that the choice changes the set of options
        // and that the later checks do not just describe the initial list.
        const QStringList before = wizard->shownOptionNames();
        choose(wizard, "provider", "Ceph");
        QCOMPARE(wizard->selectedProviderValue(), QStringLiteral("Ceph"));
        QCOMPARE(wizard->optionField("provider")->text(), QStringLiteral("Ceph"));
        const QStringList shown = wizard->shownOptionNames();
        QVERIFY(shown != before);
        QVERIFY(shown.contains("server_side_encryption")); // AWS,Ceph,...
        QVERIFY(!shown.contains("storage_class"));         // other vendors only
        QCOMPARE(shown.count("region"), 1);                 // the one for every vendor but some

        // A bool with examples lists its examples; one without gets true and false.
        bool header = true;
        // The flag starts with the opposite of the expected value, so it has to be written by
        // `choose`: from true to false here, and from false to true for the second option.
        choose(wizard, "env_auth", "false", &header);
        QVERIFY(!header);
        click(wizard->advancedToggle());
        QString plainBool;
        // Looks the option up by its properties and not by a fixed name: advanced, of type bool,
        // without examples and valid for Ceph. It is shown only with the advanced options open,
        // hence the toggle just before.
        for (const Option &o : wizard->selectedBackend().options)
            if (plainBool.isEmpty() && o.advanced && o.type == "bool" && o.examples.isEmpty()
                && ProviderItem::passesProviderFilter(o, "Ceph"))
                plainBool = o.name;
        QVERIFY(!plainBool.isEmpty());
        choose(wizard, plainBool, "true", &header);
        QVERIFY(header);
        QCOMPARE(wizard->optionField(plainBool)->text(), QStringLiteral("true"));
        // Closing the advanced part must not lose the value chosen in it; the stored configuration
        // is checked for it further down.
        click(wizard->advancedToggle());

        QLineEdit *key = wizard->optionField("secret_access_key");
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        type(key, secret);
        // The toggle changes how the text is displayed, from Password to Normal, while the text in
        // the field stays the same.
        click(wizard->revealButton("secret_access_key"));
        QCOMPARE(key->echoMode(), QLineEdit::Normal);
        type(wizard->optionField("access_key_id"), "AKID");
        type(wizard->optionField("endpoint"), "http://127.0.0.1:1");
        click(wizard->nextButton());
        type(wizard->nameField(), "s3c");
        click(wizard->nextButton());
        QCOMPARE(wizard->saveSummary(), QStringList{"Ready to save"});
        click(wizard->nextButton());
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 15000);

        const QJsonObject config = remoteConfig("s3c");
        QCOMPARE(config.value("provider").toString(), QStringLiteral("Ceph"));
        QCOMPARE(config.value(plainBool).toString(), QStringLiteral("true"));
        QCOMPARE(config.value("secret_access_key").toString(), secret);
        const ProviderItem *s3 = nullptr;
        for (const ProviderItem &p : m_catalogue.providers())
            if (p.name == "s3")
                s3 = &p;
        // Each stored key has to belong to an option that passes the filter for Ceph. `type` is
        // skipped because it names the backend and is not one of its options.
        for (const QString &stored : config.keys()) {
            if (stored == "type")
                continue;
            bool applies = false;
            // An option name can appear several times in the backend, each for different vendors,
            // as `region` does. A key is accepted as soon as one of these entries applies, so the
            // loop combines them with "or".
            for (const Option &o : s3->options)
                applies = applies || (o.name == stored && ProviderItem::passesProviderFilter(o, "Ceph"));
            QVERIFY2(applies, qPrintable(stored));
        }

        // Edit: the secret is loaded but obscured again; saving logs no value.
        wizard = openWizard(&done, QStringLiteral("s3c"));
        QTRY_VERIFY(wizard->editLoaded());
        // Jumps straight to a step without clicks; the test is about the loaded secret and not
        // about the path through the wizard.
        wizard->goToStep(NewRemoteDialog::optionsStep);
        QCOMPARE(wizard->optionField("secret_access_key")->text(), secret);
        QCOMPARE(wizard->optionField("secret_access_key")->echoMode(), QLineEdit::Password);
        wizard->goToStep(NewRemoteDialog::saveStep);
        // Saves without any change, so the secret that was loaded has to be written back as it
        // was.
        click(wizard->nextButton());
        QTRY_COMPARE_WITH_TIMEOUT(done, 2, 15000);
        QCOMPARE(remoteConfig("s3c").value("secret_access_key").toString(), secret);
        // Shows that the update did write its log line. Without this, a log that stayed silent
        // would also satisfy the next check, which then would say nothing about the secret.
        QVERIFY(Global::logger().contains("updateRemote body"));
        QVERIFY(!Global::logger().contains(secret));
        // The daemon is shared by the tests of this class, so the remote is removed again instead
        // of showing up in their lists and grids.
        QVERIFY(QCoro::waitFor(m_catalogue.deleteRemote("s3c")));
    }

    // A folder mount through the dialog opened from the mount manager: refused before
    // the request without a name, over "/" or over a folder with entries; then a real
    // mount (where FUSE works), listed, read through, opened, unmounted one by one and
    // all at once. Without FUSE the failure notice carries rclone's reason.
    void mountFlow()
    {
        // Holds the mount points. `full` gets a folder `x` inside, which makes it the non-empty
        // target for the last refusal below.
        QTemporaryDir targets;
        QVERIFY(QDir(targets.path()).mkpath("full") && QDir(targets.path()).mkpath("full/x"));
        // Records the requests to open a folder in `actions` instead of starting a file manager.
        // It is set on the manager before that dialog is opened.
        FakePlatform fake;
        auto *manager = new MountManagerDialog;
        manager->setPlatform(&fake.platform);
        openDialog(&m_window, manager, true);
        QTRY_VERIFY(!manager->isLoading());
        QVERIFY(manager->rowTexts().isEmpty());
        shoot(manager->window(), QStringLiteral("mount-manager-empty-") + (currentTheme().isDark() ? "dark" : "light"));

        // Waits up to 5 seconds and returns null if no dialog came. The result of the wait is
        // dropped on purpose, because the caller checks the pointer.
        const auto newMount = [&]() -> MountDialog * {
            click(manager->newMountButton());
            (void)QTest::qWaitFor([&] { return openScreen<MountDialog>(&m_window) != nullptr; }, 5000);
            return openScreen<MountDialog>(&m_window);
        };
        MountDialog *dialog = newMount();
        QVERIFY(dialog);
        // The target is the user's to choose, under the home folder by default.
        QTRY_COMPARE(dialog->targetPath()->text(), Platform::system().user->home());
        QVERIFY(!dialog->targetPath()->isReadOnly());
        // The remote is selected by the data of the entry, which is its name, so the order of the
        // entries does not matter.
        dialog->sourceBox()->setCurrentIndex(dialog->sourceBox()->findData("ali"));
        type(dialog->sourcePath(), "/");

        struct Refusal {
            QString target, name, text;
        };
        // The four cases use the same open dialog one after the other. The third joins "/home" and
        // ".." to "/home/..", which is the root folder, so the check has to look at the resolved
        // path and not at the typed text. The fourth points to the folder that holds `x`.
        for (const Refusal &r : {Refusal{"/", "", "Mount folder name: This field is required"},
                                 Refusal{"", "m", "Target: This field is required"},
                                 Refusal{"/home", "..", "A folder cannot be mounted over the root folder"},
                                 Refusal{targets.path(), "full", "The mount folder is not empty"}}) {
            type(dialog->targetPath(), r.target);
            type(dialog->folderName(), r.name);
            click(dialog->mountButton());
            QTRY_VERIFY2(alertText(&m_window).contains(r.text), qPrintable(alertText(&m_window)));
            // Only the notice is closed; the mount dialog remains with its fields and takes the
            // next pair of values.
            closeNewest(&m_window);
        }
        // Asked from the daemon: no mount was made. The log check that follows adds that no mount
        // request was sent and turned down either, so the refusals came before the request.
        QVERIFY(QCoro::waitFor(API::fetchMountList()).isEmpty());
        QVERIFY(!Global::logger().contains("Failed to mount/mount"));

        type(dialog->targetPath(), targets.path());
        type(dialog->folderName(), "m1");
        // The cache mode is looked at but left as it is, so the mount below is made with the
        // default.
        click(dialog->advancedToggle());
        QVERIFY(dialog->advancedOptions()->isVisible());
        QCOMPARE(dialog->cacheModeBox()->currentText(), QStringLiteral("writes"));
        shoot(dialog->window(), QStringLiteral("mount-dialog-") + (currentTheme().isDark() ? "dark" : "light"));
        click(dialog->mountButton());
        const QString point = targets.path() + QStringLiteral("/m1");
        // An empty reason means that FUSE can be used. Otherwise the failure is still tested, with
        // the notice and the dialog that stays open, and the rest is skipped because it needs a
        // real mount.
        const QString unavailable = fuseUnavailableReason();
        if (!unavailable.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(alertText(&m_window).contains("Failed to mount"), 15000);
            QVERIFY2(alertText(&m_window).contains("mount"), qPrintable(alertText(&m_window)));
            QVERIFY(openScreen<MountDialog>(&m_window)); // stays open with its values
            QSKIP(qPrintable(QStringLiteral("no real mount: ") + unavailable));
        }
        QTRY_VERIFY_WITH_TIMEOUT(alertText(&m_window).contains("Drive mounted successfully."), 15000);
        // The dialog closes on success while the manager stays below, which is why the row count
        // is polled on the same manager object.
        QVERIFY(!openScreen<MountDialog>(&m_window));
        // Local roots are stored with a trailing slash, so the entry is the mount point plus "/";
        // looking for the bare path would not find it.
        QVERIFY(m_info.localRoots.contains(point + QLatin1Char('/')));
        closeNewest(&m_window);
        QTRY_COMPARE(manager->rowTexts().size(), 1);
        QVERIFY2(manager->rowTexts()[0].endsWith(" -> " + point), qPrintable(manager->rowTexts()[0]));
        // Reads with ordinary file access, so the content comes through the mounted folder and the
        // remote and not from an answer of the application.
        QFile through(point + QStringLiteral("/sub/f.txt"));
        QVERIFY(through.open(QIODevice::ReadOnly));
        QCOMPARE(through.readAll(), QByteArray("through the mount"));
        // An open file would keep the mount busy, and the unmount further down would be refused.
        through.close();
        QVERIFY(manager->openButton(0)->isVisible());
        click(manager->openButton(0));
        QCOMPARE(fake.actions.last(), QStringLiteral("open ") + point);

        // A second mount is needed so that unmounting one can be told apart from unmounting all.
        dialog = newMount();
        QVERIFY(dialog);
        // The defaults are filled in after the dialog opens. Typing before that would let them
        // overwrite the typed target.
        QTRY_COMPARE(dialog->targetPath()->text(), Platform::system().user->home()); // its defaults are in
        dialog->sourceBox()->setCurrentIndex(dialog->sourceBox()->findData("ali"));
        type(dialog->sourcePath(), "/");
        type(dialog->targetPath(), targets.path());
        type(dialog->folderName(), "m2");
        click(dialog->mountButton());
        QTRY_VERIFY2_WITH_TIMEOUT(alertText(&m_window).contains("Drive mounted successfully."),
                                  qPrintable(alertText(&m_window)), 15000);
        closeNewest(&m_window);
        QTRY_COMPARE(manager->rowTexts().size(), 2);
        shoot(manager->window(), QStringLiteral("mount-manager-") + (currentTheme().isDark() ? "dark" : "light"));

        QTRY_VERIFY(manager->unmountButton(0) && manager->unmountButton(0)->isVisible()); // the rows are rebuilt
        // The notice names where the mount was, not what was mounted.
        const QString mountedAt = manager->rowTexts().first().section(QStringLiteral(" -> "), 1);
        QVERIFY(mountedAt.startsWith(targets.path()));
        click(manager->unmountButton(0));
        QTRY_VERIFY2_WITH_TIMEOUT(alertText(&m_window).contains(mountedAt + QStringLiteral(" unmount success")),
                                  qPrintable(alertText(&m_window)), 10000);
        closeNewest(&m_window);
        QTRY_COMPARE(manager->rowTexts().size(), 1);
        // Only the unmounted folder stops being a local root.
        const QString otherRoot = (mountedAt == point ? targets.path() + QStringLiteral("/m2") : point) + QLatin1Char('/');
        QVERIFY(!m_info.localRoots.contains(mountedAt + QLatin1Char('/')));
        QVERIFY(m_info.localRoots.contains(otherRoot));
        QTRY_VERIFY(manager->unmountAllButton() && manager->unmountAllButton()->isVisible());
        click(manager->unmountAllButton());
        // The notice tells that the request went through; the emptied rows and the daemon's own
        // list confirm it separately below.
        QTRY_VERIFY_WITH_TIMEOUT(alertText(&m_window).contains("Unmount all success"), 10000);
        closeNewest(&m_window);
        QTRY_VERIFY(manager->rowTexts().isEmpty());
        QVERIFY(manager->findChild<QLabel *>("noActiveMounts")->isVisible());
        QVERIFY(QCoro::waitFor(API::fetchMountList()).isEmpty());
        // The folder picker lists the system's root, no mount folder.
        RemoteFolderDialog picker(QStringLiteral("ali"), QString());
        // The rows are looked up by path or remote name. The root and the remote have to be there,
        // while the folder that was mounted a moment ago must have no row.
        QVERIFY(picker.remoteRow(QStringLiteral("/")));
        QVERIFY(!picker.remoteRow(otherRoot));
        QVERIFY(picker.remoteRow(QStringLiteral("ali")));
    }

    // A remote that a job and a mount use: after an edit of the remote the mount manager
    // marks the mount as made with the old settings, and the question before deleting
    // the remote names the job and the mount.
    void deletingNamesWhatUsesTheRemote()
    {
        // Tested before anything is created, because the mount below is made directly and would
        // fail without FUSE, leaving a remote behind.
        const QString unavailable = fuseUnavailableReason();
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no real mount: ") + unavailable));
        // The folder is declared before the database kept in it, and each service before its
        // registration, so on return they end in the opposite order and the folder is removed
        // last.
        QTemporaryDir docs;
        JobDatabase db(docs.path());
        ServiceRegistration<JobDatabase> dbSlot(&db);
        MountMarks marks;
        ServiceRegistration<MountMarks> marksSlot(&marks);
        // Works on a copy of the catalogue's alias entry, with `remote` set to the target, so the
        // catalogue keeps its empty form. Returns a default item if there is no alias backend.
        const auto aliasTo = [this](const QString &target) {
            for (ProviderItem p : m_catalogue.providers())
                if (p.name == QLatin1String("alias")) {
                    for (Option &o : p.options)
                        if (o.name == QLatin1String("remote"))
                            o.text = target;
                    return p;
                }
            return ProviderItem();
        };
        QVERIFY(QCoro::waitFor(m_catalogue.createRemote(QStringLiteral("used"), aliasTo(m_daemon.aliasRoot()))));
        Job job;
        // The destination is the local root "/" plus a path relative to it, so the leading slash
        // is cut: "/tmp/x/out" becomes "tmp/x/out". Only the remote and the title matter here; the
        // job is never started.
        job.setTitle(QStringLiteral("Nightly"))
            .setType(Job::kTypeSync)
            .setSrcRemote(QStringLiteral("used"))
            .setSrcPath(QStringLiteral("/"))
            .setDstRemote(QStringLiteral("/"))
            .setDstPath(docs.filePath(QStringLiteral("out")).mid(1))
            .setConfigJson(QStringLiteral("{}"))
            .setIsChildJob(false)
            .setConnectionName(QStringLiteral("test"));
        QVERIFY(QCoro::waitFor(Job::insert(job)).value > 0);
        const QString point = docs.filePath(QStringLiteral("m"));
        // The mount request goes straight to the API and not through the mount dialog, so the test
        // makes the folder itself and also records the mount itself a few lines below.
        QVERIFY(QDir().mkpath(point));
        const QJsonObject none;
        QVERIFY(QCoro::waitFor(API::mount(QStringLiteral("used:"), point, QStringLiteral("mount"), none, none, nullptr)));
        // Declared after the temporary folder and so run before it is removed, also when a check
        // fails. Removing the folder with the mount still active would reach into the mounted
        // remote.
        const auto unmount = qScopeGuard([] { QCoro::waitFor(API::unmountAllActiveMounts(nullptr)); });
        // Has to come before the remote is edited: the mark tells that a mount is older than the
        // edit, so the order of these two calls decides whether it appears.
        QCoro::waitFor(noteMountMade(point, QStringLiteral("used:")));

        // A second folder gives the edit a different, existing target, so the remote really
        // changes.
        QVERIFY(QDir().mkpath(m_daemon.aliasRoot() + QStringLiteral("/moved")));
        QVERIFY(QCoro::waitFor(m_catalogue.updateRemote(QStringLiteral("used"),
                                                        aliasTo(m_daemon.aliasRoot() + QStringLiteral("/moved")))));
        auto *manager = new MountManagerDialog;
        openDialog(&m_window, manager, true);
        QTRY_COMPARE(manager->rowTexts().size(), 1);
        const QString mark = QStringLiteral("Mounted before \"used\" was edited: it keeps the old settings until it is "
                                            "mounted again.");
        // Comparing with a one-entry list also shows that the single row carries one mark and no
        // other text. The label is then checked on its own, since a mark could be known to the
        // dialog and still not be visible.
        QCOMPARE(manager->rowMarks(), QStringList{mark});
        auto *shown = manager->findChild<QLabel *>(QStringLiteral("mountOldSettings"));
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->text(), mark);
        shoot(manager->window(), QStringLiteral("mount-manager-old-settings-") + (currentTheme().isDark() ? "dark" : "light"));
        // The mount manager has to go first, so that the newest overlay is the one the next steps
        // open.
        QVERIFY(closeDialogs(&m_window));

        RemoteManagerDialog *remotes = openManager();
        QVERIFY(remotes);
        RemoteCard *card = cardOf(remotes, QStringLiteral("used"));
        QVERIFY(card);
        click(card->deleteButton());
        QTRY_VERIFY(alertText(&m_window).contains("Are you sure you want to delete used?"));
        // Matched as one text across the line break, which fixes the order: first the jobs by
        // title, then the mounts by their folder.
        QVERIFY2(alertText(&m_window).contains("Jobs that use it will no longer run: Nightly\n"
                                               "Mounts made from it stay until they are unmounted: " + point),
                 qPrintable(alertText(&m_window)));
        shoot(remotes->window(), QStringLiteral("delete-remote-") + (currentTheme().isDark() ? "dark" : "light"));
        // The question informs but does not block: the remote is deleted although the job and the
        // live mount still refer to it.
        click(DialogOverlay::openDialogs(&m_window).last()->findChild<QPushButton *>("confirmDeleteDelete"));
        QTRY_VERIFY_WITH_TIMEOUT(!listed("used"), 10000);
    }

    // In every language each label of the mount dialog and the wizard's name step takes
    // its text's width: nothing beside it covers it.
    void labelsTakeTheirTextsWidth()
    {
        // A notifier of its own, so the language changes in this test end with it. It is declared
        // before its registration and therefore outlives it.
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        // Returns a description of the first label that is cut or covered, or an empty string if
        // there is none. The text becomes the failure message, so it names the label and the
        // numbers, as in "Target: 40 < 52".
        const auto labelsWhole = [](QWidget *screen) {
            // Labels whose plain text width says nothing about the space they need are left out:
            // hidden or empty ones, those that wrap, pictures and rich text.
            for (QLabel *l : screen->findChildren<QLabel *>()) {
                if (!l->isVisible() || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull()
                    || l->textFormat() == Qt::RichText)
                    continue;
                const int needed = l->fontMetrics().horizontalAdvance(l->text());
                if (l->contentsRect().width() < needed)
                    return l->text() + QStringLiteral(": %1 < %2").arg(l->contentsRect().width()).arg(needed);
                // Both rectangles are mapped to the screen's coordinates before they are compared.
                // Only siblings are looked at, since a parent naturally encloses the label; hidden
                // ones and separate windows cannot cover it.
                const QRect at(l->mapTo(screen, QPoint(0, 0)), l->size());
                for (QWidget *other : l->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    if (other != l && other->isVisible() && !other->isWindow()
                        && QRect(other->mapTo(screen, QPoint(0, 0)), other->size()).intersects(at))
                        return l->text() + QStringLiteral(" under ") + other->objectName();
            }
            return QString();
        };
        for (int language : {3, 6, 2, 0}) { // German, Japanese, French, English
            holder.setUiLanguage(language);
            MountDialog::show(&m_window, -1);
            MountDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = openScreen<MountDialog>(&m_window)));
            // Lets pending layout work run, because the widths measured next are right only after
            // it.
            QCoreApplication::processEvents();
            const QString mountCut = labelsWhole(dialog);
            QVERIFY2(mountCut.isEmpty(), qPrintable(mountCut));
            shoot(dialog->window(), QStringLiteral("mount-dialog-lang%1").arg(language));
            closeNewest(&m_window);
            int done = 0;
            NewRemoteDialog *wizard = openWizard(&done);
            // Goes to the name step directly; no backend has to be chosen to measure the labels
            // there.
            wizard->goToStep(NewRemoteDialog::nameStep);
            QCoreApplication::processEvents();
            const QString nameCut = labelsWhole(wizard);
            QVERIFY2(nameCut.isEmpty(), qPrintable(nameCut));
            // A refused name's reason wraps within the field's width and shows every line.
            type(wizard->nameField(), "al/ias");
            auto *nameError = wizard->findChild<QLabel *>("remoteNameError");
            QTRY_VERIFY(nameError->isVisible() && !nameError->text().isEmpty());
            QCoreApplication::processEvents();
            // Kept in a variable because the checks below take a plain character pointer, which is
            // good only as long as the array it points into.
            const QByteArray what = nameError->text().toUtf8();
            // heightForWidth gives the height the wrapped text needs at the present width, so a
            // label at least that high shows its last line too.
            QVERIFY2(nameError->wordWrap() && nameError->height() >= nameError->heightForWidth(nameError->width()),
                     what.constData());
            QVERIFY2(nameError->height() > nameError->fontMetrics().height(), what.constData()); // more than one line
            QWidget *page = nameError->parentWidget();
            // The geometry is relative to the page, so it can be compared with the page's own
            // rectangle. This alone is not enough: a page taller than the dialog would pass, and
            // so the next check maps both to the wizard and keeps the part of the page that lies
            // inside it.
            QVERIFY2(page->rect().contains(nameError->geometry()), what.constData());
            QVERIFY2(QRect(page->mapTo(wizard, QPoint(0, 0)), page->size()).intersected(wizard->rect()).contains(
                         QRect(nameError->mapTo(wizard, QPoint(0, 0)), nameError->size())),
                     what.constData());
            shoot(wizard->window(), QStringLiteral("wizard-name-lang%1").arg(language));
            closeNewest(&m_window);
        }
        holder.setUiLanguage(0);
    }

    // In German and Japanese the mount dialog at its own size shows every control whole:
    // the target row's fields give way to the longer labels instead of running off the edge.
    void mountDialogFitsItsTexts_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("de") << int(UILanguage::german);
        QTest::newRow("ja") << int(UILanguage::japanese);
    }
    void mountDialogFitsItsTexts()
    {
        QFETCH(int, language);
        AppLocalizationsNotifier holder;
        ServiceRegistration<AppLocalizationsNotifier> reg(&holder);
        holder.setUiLanguage(language);
        // The language is set twice, for the texts through the notifier and for the theme through
        // its locale, as both can change the size of the labels.
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light,
                                          uiLanguageLocale(UILanguage(language)));
        // The theme controller is used by the whole program, so the default locale is put back
        // even when a check returns early.
        const auto restore = qScopeGuard([] {
            ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        });
        MountDialog::show(&m_window, -1);
        MountDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openScreen<MountDialog>(&m_window)));
        // The placeholder is filled in after the dialog is open. Waiting for it means that the
        // fields are measured in their final state.
        QTRY_VERIFY(!dialog->folderName()->placeholderText().isEmpty());
        QCoreApplication::processEvents();
        const QString cut = firstCut(dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        shoot(dialog, QStringLiteral("mount-dialog-") + QLatin1String(QTest::currentDataTag()));
        closeNewest(&m_window);
    }

    // Open hands a folder to this machine's file manager only when the daemon is the
    // embedded one and the folder exists here. Another daemon's mount dialog warns that
    // its driver cannot be checked and leaves the target empty.
    void openOnlyLocalFolders()
    {
        QTemporaryDir here;
        // Stands in for a daemon with fixed answers: the mount list comes from the test and other
        // requests get an empty object. So mounts can be listed that do not exist.
        CannedServer s;
        QVERIFY(s.listen());
        QJsonArray points;
        points.append(QJsonObject{{"Fs", "ali:"}, {"MountPoint", here.path()}});
        points.append(QJsonObject{{"Fs", "gone:"}, {"MountPoint", "/nowhere/at/all"}});
        const QByteArray list = QJsonDocument(QJsonObject{{"mountPoints", points}}).toJson();
        s.setReply("/mount/listmounts", {200, list});
        s.setDefaultReply({200, "{}"});
        FakePlatform fake;
        // The round for another daemon has to come first. It expects `actions` to be empty, and
        // the embedded round then expects exactly one entry; the other way round the recorded
        // entry would still be there.
        for (bool internal : {false, true}) {
            // Server and mount list are the same in both rounds, and the last argument alone tells
            // whether the daemon counts as embedded. Differences in the outcome therefore come
            // from that flag.
            m_session.select(s.url(), {}, {}, internal);
            auto *manager = new MountManagerDialog;
            manager->setPlatform(&fake.platform);
            DialogOverlay *overlay = openDialog(&m_window, manager, true);
            QTRY_COMPARE(manager->rowTexts().size(), 2);
            // Open says why it cannot open a folder that is not here.
            click(manager->openButton(1));
            QTRY_VERIFY2(alertText(&m_window).contains(internal ? "/nowhere/at/all is not a folder on this computer"
                                                                : "/nowhere/at/all is on the computer where rclone runs"),
                         qPrintable(alertText(&m_window)));
            closeNewest(&m_window);
            // Row 0 is a folder that does exist here. It opens for the embedded daemon, yet for
            // the other one it is refused all the same, because a path of the same name on this
            // machine need not be the mounted folder.
            click(manager->openButton(0));
            if (internal) {
                QCOMPARE(fake.actions, QStringList{"open " + here.path()});
                // No file manager to start: said, not swallowed.
                fake.fileManagerAvailable = false;
                click(manager->openButton(0));
                QTRY_VERIFY2(alertText(&m_window).contains("No file manager could be started to open " + here.path()),
                             qPrintable(alertText(&m_window)));
                closeNewest(&m_window);
            } else {
                QTRY_VERIFY(alertText(&m_window).contains("is on the computer where rclone runs"));
                closeNewest(&m_window);
                QVERIFY(fake.actions.isEmpty());
            }
            // Each round builds its own manager, so the old one is closed before the session
            // changes again.
            overlay->close();
        }

        // A long mount point elides in the middle; both buttons stay inside the dialog.
        points.append(QJsonObject{{"Fs", "ali:" + QString(60, 'p')},
                                  {"MountPoint", "/home/ann/" + QString(80, 'm') + "/end"}});
        // Replaces the earlier reply, so the list now has three mounts and the long one is row 2,
        // the row looked at below.
        s.setReply("/mount/listmounts", {200, QJsonDocument(QJsonObject{{"mountPoints", points}}).toJson()});
        m_session.select(s.url(), {}, {}, true);
        auto *manager = new MountManagerDialog;
        manager->setPlatform(&fake.platform);
        DialogOverlay *overlay = openDialog(&m_window, manager, true);
        QTRY_COMPARE(manager->rowTexts().size(), 3);
        QCoreApplication::processEvents();
        for (int row = 0; row < 3; ++row)
            for (QAbstractButton *b : {manager->openButton(row), manager->unmountButton(row)}) {
                // Three things are checked for each button: it lies within the dialog, its visible
                // part has its full size, so that nothing clips it, and it is no narrower than it
                // asks to be.
                const QRect inDialog(b->mapTo(manager, QPoint(0, 0)), b->size());
                QVERIFY2(manager->rect().contains(inDialog) && b->visibleRegion().boundingRect().size() == b->size(),
                         qPrintable(QStringLiteral("row %1 %2").arg(row).arg(b->objectName())));
                QVERIFY(b->width() >= b->sizeHint().width());
            }
        auto *text = manager->findChildren<ElidedLabel *>("mountText").value(2);
        QVERIFY(text);
        // The beginning and the end of the text have to survive with the ellipsis somewhere
        // between them, which rules out a cut at either end. The shown text must also fit the
        // label's width.
        QVERIFY(text->shownText().contains(QStringLiteral("…")));
        QVERIFY(text->shownText().endsWith("/end"));
        QVERIFY(text->shownText().startsWith("ali:ppp"));
        QVERIFY(text->fontMetrics().horizontalAdvance(text->shownText()) <= text->contentsRect().width());
        shoot(manager->window(), QStringLiteral("mount-manager-long-") + (currentTheme().isDark() ? "dark" : "light"));
        overlay->close();

        // The same server, now as another machine's daemon: the dialog still opens, but with a
        // notice above it and without a default target, since the home folder of this computer
        // would mean nothing there.
        m_session.select(s.url(), {}, {}, false);
        MountDialog::show(&m_window, -1);
        QTRY_VERIFY(alertText(&m_window).contains("Cannot check if software for mounting is installed"));
        QVERIFY(openScreen<MountDialog>(&m_window)->targetPath()->text().isEmpty());
        // Puts the real daemon back. The canned server ends with this function, and later tests
        // would otherwise send their requests to it.
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true);
    }

    // Browse with the source path "/" opens the picker at the remote's root, listed and
    // expanded, the root selected.
    void browseFromTheRoot()
    {
        // Set for this test alone and emptied at its end, because the openers are shared by the
        // whole program.
        ScreenOpeners::current().pickFolder = [](QWidget *from, QString remote, QString path) {
            return BrowseFolderSelectDialog::pick(from, std::move(remote), std::move(path));
        };
        MountDialog::show(&m_window, -1);
        MountDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openScreen<MountDialog>(&m_window)));
        dialog->sourceBox()->setCurrentIndex(dialog->sourceBox()->findData("ali"));
        type(dialog->sourcePath(), "/");
        click(dialog->sourceBrowse());
        BrowseFolderSelectDialog *picker = nullptr;
        QTRY_VERIFY((picker = openScreen<BrowseFolderSelectDialog>(&m_window)));
        // The picker lists folders after it is shown, so the tree is read only when it reports
        // that opening is done.
        QTRY_VERIFY(picker->openingDone());
        FolderPickerTree *tree = picker->tree();
        // The empty path stands for the remote's root in the tree. Being cached means its listing
        // has arrived, which is more than the row just being expanded.
        QVERIFY(tree->isCached(QString()));
        QVERIFY(tree->isExpanded(tree->rootItem()));
        QVERIFY(tree->rowOf(QStringLiteral("sub")));
        QCOMPARE(tree->selectedFolder(), tree->rootItem());
        // Cancelling has to leave the source path as typed, although the picker had the root
        // selected.
        click(picker->cancelButton());
        QTRY_VERIFY(!openScreen<BrowseFolderSelectDialog>(&m_window));
        QCOMPARE(dialog->sourcePath()->text(), QStringLiteral("/"));
        ScreenOpeners::current().pickFolder = {};
    }
};

// The test class with its Q_OBJECT macro is defined in a source file, so the generated moc code
// has to be included after the class.
VANTREL_TEST_GUI_MAIN(TestRemoteScreens)
#include "tst_remote_screens.moc"
