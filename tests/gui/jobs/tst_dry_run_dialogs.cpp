/*
 * Checks the dry-run dialogs against a running rclone daemon, from the progress notice to the
 * result blocks, the details log and the error notice. The tests share one daemon, session, job
 * log and window, which initTestCase sets up once. A test builds jobs over plain local folders,
 * starts DryRunDialogs::dryRunSync, which has its progress dialog open by the time the call
 * returns, and then waits for the task to end. It finds dialogs by the object name of their body,
 * and cleanup closes what is left so that the next test starts with none open.
 */
#include "gui/jobs/dry_run_dialogs.h"
#include "core/jobs/job.h"
#include "core/jobs/job_config.h"
#include "core/jobs/job_state_log.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/style/theme.h"
#include "gui/widgets/dialog_overlay.h"

#include "support/rc_session.h"
#include "support/rclone_daemon.h"
#include "support/screens.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Writes a file, replacing what was there. A failed open is recorded as a test failure, but
// QVERIFY returns from this helper alone, so the calling test goes on to its next line.
void writeLocal(const QString &path, const QByteArray &content)
{
    // QFile::open does not create folders, so the parents have to exist first; mkpath also
    // succeeds when they already do.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Builds an unsaved job between two local folders. The remote "/" carries the leading slash and
// mid(1) takes it off the path, so "/tmp/x/src" becomes "/" and "tmp/x/src"; a relative path would
// lose its first letter.
Job localJob(const QString &src, const QString &dst, int type = Job::kTypeSync)
{
    Job j;
    j.setTitle(QStringLiteral("Local")).setType(type).setSrcRemote(QStringLiteral("/")).setSrcPath(src.mid(1))
        .setDstRemote(QStringLiteral("/")).setDstPath(dst.mid(1))
        .setConfigJson(QString::fromUtf8(JobConfig::newJob().toJson()));
    return j;
}

// The texts come in the order findChildren meets the labels, and the tests compare them by
// position.
QStringList lineTexts(QWidget *block)
{
    QStringList out;
    for (auto *l : block->findChildren<QLabel *>(QStringLiteral("blockLine")))
        out << l->text();
    return out;
}

// Renders HTML as a label would: "&lt;i&gt;x" comes out as "<i>x", while a real tag leaves no
// trace. A name that survives this was escaped.
QString plainOf(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

} // namespace

class TestDryRunDialogs : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the window and its dialogs go before the log and
    // the session, and the daemon goes last.
    RcloneDaemon m_daemon;
    RcSession m_session;
    JobStateLogNotifier m_log;
    std::unique_ptr<QWidget> m_page;

    // The open dialog whose body has this name.
    DialogOverlay *dialog(const QString &name) const
    {
        // The first match wins. A dialog may have no body, so that is checked before its name is
        // read.
        for (DialogOverlay *d : DialogOverlay::openDialogs(m_page.get()))
            if (d->body() && d->body()->objectName() == name)
                return d;
        return nullptr;
    }
    // The error notice is known by its rich text label, not by a body name, so any open dialog
    // holding such a label counts as one.
    DialogOverlay *notice() const
    {
        for (DialogOverlay *d : DialogOverlay::openDialogs(m_page.get()))
            if (d->findChild<QLabel *>(QStringLiteral("richText")))
                return d;
        return nullptr;
    }

private Q_SLOTS:
    // Runs once before the tests. The daemon has to be up before the session takes its address and
    // login, and a failure here keeps Qt Test from running the tests.
    void initTestCase()
    {
        QVERIFY2(m_daemon.start(), qPrintable(m_daemon.errorString()));
        m_session.select(m_daemon.url(), m_daemon.user(), m_daemon.password(), true);
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        m_page = std::make_unique<QWidget>();
        m_page->resize(1100, 760);
        m_page->show();
        // Clicks and visibility checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        ScaffoldKey::attach(m_page.get());
    }
    // Qt Test calls this after each test and each data row, also when the test failed half-way.
    void cleanup() { QVERIFY(closeDialogs(m_page.get())); }

    // A job with one further destination, markup in a file name and in a folder name:
    // two blocks with rclone's counts, the details with the log lines as they stand.
    void resultBlocksAndDetails()
    {
        const QString root = m_daemon.root();
        const QString dst2 = root + QStringLiteral("/dst<b>2");
        // The sizes give the figures checked below. dst1 is empty, so both files count: 10 + 5 =
        // 15 B. dst2 already holds a.txt with the same content, so 5 B remain.
        writeLocal(root + QStringLiteral("/src/a.txt"), "0123456789");
        writeLocal(root + QStringLiteral("/src/<b>bold&amp;.txt"), "01234");
        writeLocal(dst2 + QStringLiteral("/a.txt"), "0123456789"); // already there
        writeLocal(dst2 + QStringLiteral("/stale.txt"), "old");    // would be deleted
        QDir().mkpath(root + QStringLiteral("/dst1"));

        QCoro::Task<> run = DryRunDialogs::dryRunSync(
            m_page.get(), localJob(root + QStringLiteral("/src"), root + QStringLiteral("/dst1")),
            {localJob(root + QStringLiteral("/src"), dst2)}, &m_log);
        // The task runs as far as its first wait inside the call above, so the progress dialog can
        // be looked for before any event is processed.
        QVERIFY(dialog(QStringLiteral("dryRunProgress")));
        // Runs an event loop until the dry runs are over and the dialogs have been exchanged.
        QCoro::waitFor(std::move(run));
        QVERIFY(!dialog(QStringLiteral("dryRunProgress")));
        DialogOverlay *result = dialog(QStringLiteral("dryRunResult"));
        QVERIFY(result);
        QVERIFY(!notice());

        const QList<QWidget *> blocks = result->findChildren<QWidget *>(QStringLiteral("dryRunBlock"));
        QCOMPARE(blocks.size(), 2);
        QStringList first = lineTexts(blocks[0]);
        QStringList second = lineTexts(blocks[1]);
        // Checked before takeLast, which must not be called on an empty list. The fifth line, the
        // elapsed time, differs from run to run, so it is taken off and just its form is tested.
        QVERIFY2(first.size() == 5 && second.size() == 5, qPrintable(first.join('|') + second.join('|')));
        for (const QString &elapsed : {first.takeLast(), second.takeLast()})
            QVERIFY2(elapsed.startsWith(QStringLiteral("Elapsed Time: ")) && elapsed.endsWith(QStringLiteral(" s")),
                     qPrintable(elapsed));
        const QStringList firstExpected = {QStringLiteral("On the '") + root + QStringLiteral("/dst1'"),
                                           "15 B will be transferred", "0 files, 0 dirs will be deleted",
                                           "2/2(100.0%) files will be transferred"};
        // "1/1" counts the files to transfer, not those in the source: a.txt matches and drops
        // out. The one deletion is stale.txt.
        const QStringList secondExpected = {QStringLiteral("On the '") + dst2 + QLatin1Char('\''), "5 B will be transferred",
                                            "1 files, 0 dirs will be deleted", "1/1(100.0%) files will be transferred"};
        QCOMPARE(first, firstExpected);
        QCOMPARE(second, secondExpected);

        // The second block's link opens its log, file names and markup as they stand.
        QPushButton *link = blocks[1]->findChild<QPushButton *>(QStringLiteral("seeDetails"));
        QVERIFY(link);
        QCOMPARE(link->text(), QStringLiteral("> See details"));
        shootBothThemes(m_page.get(), QStringLiteral("dryrun-result"));
        QTest::mouseClick(link, Qt::LeftButton);
        DialogOverlay *details = dialog(QStringLiteral("dryRunDetails"));
        QVERIFY(details);
        // toPlainText drops tags and resolves entities, so the name can be found with its "<b>"
        // and "&amp;" only if the log was not read as HTML.
        const QString log = details->findChild<QTextBrowser *>(QStringLiteral("dryRunLog"))->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("<b>bold&amp;.txt: Skipped copy as --dry-run is set (size 5)")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("stale.txt: Skipped delete as --dry-run is set")), qPrintable(log));
        // The line of the other file does not match by accident, since its name ends in ";.txt"
        // and not in "a.txt".
        QVERIFY(!log.contains(QStringLiteral("a.txt: Skipped copy"))); // that one is the first block's
        shootBothThemes(m_page.get(), QStringLiteral("dryrun-details"));
        QTest::mouseClick(details->findChild<QPushButton *>(QStringLiteral("dryRunDetailsClose")), Qt::LeftButton);
        QVERIFY(!dialog(QStringLiteral("dryRunDetails")));
        // Compares pointers: the result dialog stayed open underneath and was not built anew.
        QCOMPARE(dialog(QStringLiteral("dryRunResult")), result);
        QTest::mouseClick(result->findChild<QPushButton *>(QStringLiteral("dryRunOk")), Qt::LeftButton);
        QVERIFY(DialogOverlay::openDialogs(m_page.get()).isEmpty());

        // Nothing was changed.
        QVERIFY(QDir(root + QStringLiteral("/dst1")).isEmpty());
        QVERIFY(QFile::exists(dst2 + QStringLiteral("/stale.txt")));
    }

    // One run of cancelWhileRunning per row; the job type decides the title the notice must show.
    void cancelWhileRunning_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("title");
        QTest::newRow("sync") << int(Job::kTypeSync) << "Dry run - Sync Job";
        QTest::newRow("bisync") << int(Job::kTypeBisync) << "Dry run - Bi-directional Sync Job";
    }
    // Cancel closes the progress notice at once; rclone's answer that comes later shows
    // nothing.
    void cancelWhileRunning()
    {
        QFETCH(int, type);
        QFETCH(QString, title);
        const QString root = m_daemon.root();
        writeLocal(root + QStringLiteral("/c1/a.txt"), "a");
        writeLocal(root + QStringLiteral("/c2/b.txt"), "b");
        const Job job = localJob(root + QStringLiteral("/c1"), root + QStringLiteral("/c2"), type);
        m_log.clear();

        // The same job also serves as the further destination, so two dry runs are asked for and
        // the cancel has to end both.
        QCoro::Task<> run = DryRunDialogs::dryRunSync(m_page.get(), job, {job}, &m_log);
        DialogOverlay *progress = dialog(QStringLiteral("dryRunProgress"));
        QVERIFY(progress);
        QStringList texts;
        for (auto *l : progress->findChildren<QLabel *>())
            texts << l->text();
        // The waiting text says "sync job" for both types; the title alone tells them apart.
        QVERIFY2(texts.contains(title) && texts.contains(QStringLiteral("Running sync job. Please wait...")),
                 qPrintable(texts.join('|')));
        // Both rows would use the same picture name, so one of them takes it.
        if (type == Job::kTypeSync)
            shootBothThemes(m_page.get(), QStringLiteral("dryrun-progress"));
        // A click outside does not close it.
        QTest::mouseClick(progress, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dialog(QStringLiteral("dryRunProgress")));

        QTest::mouseClick(progress->findChild<QPushButton *>(QStringLiteral("dryRunCancel")), Qt::LeftButton);
        // Looked at straight after the click, with no waiting: the notice must not stay until
        // rclone answers.
        QVERIFY(DialogOverlay::openDialogs(m_page.get()).isEmpty());
        // The task is still under way although its dialog is gone. It has to be waited for before
        // the test returns, as it was given the page and the log.
        QVERIFY(!run.isReady());
        // The stop may land while the daemon's configuration is still being asked for (the
        // command then never runs) or while rclone runs it: either way nothing shows.
        QCoro::waitFor(std::move(run));
        runPendingEvents(); // a dialog the ended run opened late
        QVERIFY(DialogOverlay::openDialogs(m_page.get()).isEmpty());
    }

    // The first child's source is missing: rclone's error lines and the failure in the
    // notice, no result, and markup in the destination's name shown as it stands.
    void errorInTheLogShowsTheNotice()
    {
        // The job itself and its second further destination are sound and one in between fails, so
        // a single failure must be enough to replace the result by the notice.
        const QString root = m_daemon.root();
        writeLocal(root + QStringLiteral("/e1/a.txt"), "a");
        const QString badDst = root + QStringLiteral("/out<i>x");
        QCoro::Task<> run = DryRunDialogs::dryRunSync(
            m_page.get(), localJob(root + QStringLiteral("/e1"), root + QStringLiteral("/e2")),
            {localJob(root + QStringLiteral("/missing"), badDst), localJob(root + QStringLiteral("/e1"), root + QStringLiteral("/e3"))},
            &m_log);
        QCoro::waitFor(std::move(run));
        QVERIFY(!dialog(QStringLiteral("dryRunProgress")));
        QVERIFY(!dialog(QStringLiteral("dryRunResult")));
        DialogOverlay *shown = notice();
        QVERIFY(shown);
        // One dialog in all: no second notice and nothing left underneath.
        QCOMPARE(DialogOverlay::openDialogs(m_page.get()).size(), 1);
        const QString html = shown->findChild<QLabel *>(QStringLiteral("richText"))->text();
        const QString text = plainOf(html);
        QVERIFY2(text.contains(QStringLiteral("directory not found")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Error: ")) && text.contains(badDst), qPrintable(text));
        // The raw label text must hold the name escaped, as "out&lt;i&gt;x", while the rendered
        // text above shows "out<i>x".
        QVERIFY(!html.contains(QStringLiteral("<i>x")));
        shootBothThemes(m_page.get(), QStringLiteral("dryrun-error"));
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it.
VANTREL_TEST_GUI_MAIN(TestDryRunDialogs)
#include "tst_dry_run_dialogs.moc"
