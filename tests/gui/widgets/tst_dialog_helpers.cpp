/*
 * Opens the alert, rich text, log and confirmation dialogs over one shared page and answers them
 * as a user would, by button, outside click or Escape. Alerts and notices return their overlay at
 * once, while a confirmation returns a task that later yields the answer, so a slot first acts on
 * the dialog and then waits for the task. Confirmations are given no parent and open over the
 * widget last attached to ScaffoldKey, which a slot that changes it must restore. After each slot
 * the open dialogs are closed, because the counts rely on an empty page.
 */
#include "core/common/ansi_parser.h"
#include "core/common/app_log.h"
#include "core/common/service_slot.h"
#include "core/l10n/app_localizations_notifier.h"
#include "core/usage/usage_data_collector.h"
#include "gui/widgets/dialog_helpers.h"
#include "gui/widgets/dialog_title_row.h"
#include "gui/widgets/log_viewer.h"
#include "gui/style/theme.h"
#include "support/screens.h"
#include "support/test_env.h"
#include "gui/widgets/dialog_overlay.h"

#include <QComboBox>
#include <QCoroTask>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace vantrel;

namespace {
// Finds push buttons at any depth and returns the last one, or null if there is none. Tool buttons
// are another class, so a close icon is not picked up. Where it matters which button is meant, the
// slots look it up by object name.
QPushButton *onlyButton(DialogOverlay *d)
{
    const auto buttons = d->findChildren<QPushButton *>();
    return buttons.isEmpty() ? nullptr : buttons.last();
}
// Collects hidden labels too, so a match proves that the text exists in the dialog, not that it
// can be seen.
QStringList labelTexts(DialogOverlay *d)
{
    QStringList out;
    for (auto *l : d->findChildren<QLabel *>())
        out << l->text();
    return out;
}
// Stores the answer as soon as the inner task ends, so a slot can poll for it with a time limit
// instead of blocking. The task is taken by value and lives in the coroutine's frame; the target
// of the pointer must outlive that frame.
QCoro::Task<void> keepAnswer(QCoro::Task<bool> task, std::optional<bool> *answer)
{
    *answer = co_await task;
}
} // namespace

class TestDialogHelpers : public QObject {
    Q_OBJECT

private:
    // The window the dialogs open over, made in initTestCase() and deleted in cleanupTestCase().
    QWidget *m_page = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());
        m_page = new QWidget;
        m_page->resize(1280, 1000);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page));
        // Without this showConfirmDialog() would not open over m_page, since its callers pass no
        // parent.
        ScaffoldKey::attach(m_page);
    }
    void cleanupTestCase() { delete m_page; }
    // Runs after each slot and each data row, also after a failed one, so a dialog left open
    // cannot upset the next count.
    void cleanup() { QVERIFY(test::closeDialogs(m_page)); }

    void alertsStackAndCloseOneByOne()
    {
        DialogOverlay *first = showAlertDialog(m_page, "Error", "First notice", "OK");
        DialogOverlay *second = showAlertDialog(m_page, "Error", "Second notice", "OK");
        // Both returned while open; the later one is on top.
        QCOMPARE(DialogOverlay::openDialogs(m_page).size(), 2);
        QVERIFY(labelTexts(second).contains(QStringLiteral("Second notice")));
        // The dialogs are child widgets inside the page and not windows of their own: what lies at
        // its centre still belongs to m_page.
        QCOMPARE(m_page->childAt(m_page->rect().center())->window(), m_page);
        // childAt() returns the topmost child at a point, so a hit inside the second overlay
        // proves that it covers the first.
        QWidget *hit = m_page->childAt(second->body()->geometry().center());
        QVERIFY(hit && (hit == second || second->isAncestorOf(hit)));

        QTest::mouseClick(onlyButton(second), Qt::LeftButton);
        // Closing may need a turn of the event loop, so the count is polled.
        QTRY_COMPARE(DialogOverlay::openDialogs(m_page).size(), 1);
        QCOMPARE(DialogOverlay::openDialogs(m_page).first(), first);
        // A click outside the dialog closes it too.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(DialogOverlay::openDialogs(m_page).isEmpty());
    }

    void richTextShowsColoursAndEscapesMarkup()
    {
        AnsiParser parser(false);
        // Code 31 turns the text red and 0 resets it. The rest holds <, > and &, which must reach
        // the label escaped, or file names would be read as markup.
        parser.parse(QStringLiteral("\x1b[31mERROR \x1b[0m<b>file&name</b>.txt"));
        DialogOverlay *d = showRichTextDialog(m_page, parser.spans());
        auto *label = d->findChild<QLabel *>(QStringLiteral("richText"));
        QVERIFY(label);
        QVERIFY(label->text().contains(QStringLiteral("color:#f44336;\">ERROR ")));
        QVERIFY(label->text().contains(QStringLiteral("&lt;b&gt;file&amp;name&lt;/b&gt;.txt")));
        QVERIFY(!label->text().contains(QStringLiteral("<b>")));
        QVERIFY(labelTexts(d).contains(QStringLiteral("Notice")));
        QCOMPARE(onlyButton(d)->text(), QStringLiteral("OK"));
    }

    // A long log scrolls inside the notice, no line cut off, the notice and its button in the window.
    void longRichTextScrolls()
    {
        AnsiParser parser(false);
        for (int i = 0; i < 300; ++i)
            parser.parse(QStringLiteral("Attempt %1/300 failed with 1 errors and: directory not found\n").arg(i));
        // The parser gathers spans over all the parse() calls, so this passes the 300 lines as one
        // text.
        DialogOverlay *d = showRichTextDialog(m_page, parser.spans());
        QWidget *body = d->body();
        QVERIFY(m_page->rect().contains(body->geometry()));
        QPushButton *ok = onlyButton(d);
        // The button may sit in nested widgets, so its corner is mapped to the body's coordinates
        // before the rectangles are compared.
        QVERIFY(body->rect().contains(QRect(ok->mapTo(body, QPoint(0, 0)), ok->size())));
        auto *scroll = d->findChild<QScrollArea *>(QStringLiteral("richTextScroll"));
        // A maximum above 0 means that the text is higher than the viewport and can be scrolled
        // instead of being cut off.
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(DialogOverlay::openDialogs(m_page).isEmpty());
    }

    void richTextDefaultColourFollowsTheTheme()
    {
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::dark, QLocale());
        AnsiParser parser(true);
        parser.parse(QStringLiteral("plain \x1b[33mwarn"));
        // Text without a colour code takes the default colour passed here, white in the dark
        // theme, while code 33 keeps its own yellow.
        const QString html = spansToHtml(parser.spans(), currentTheme().onSecondary);
        QVERIFY(html.contains(QStringLiteral("color:#ffffff;\">plain ")));
        QVERIFY(html.contains(QStringLiteral("color:#ffeb3b;\">warn")));
        ThemeController::instance().apply(kBlueThemeColor, ThemeController::Mode::light, QLocale());

        // With no spans the text label is hidden, but the notice keeps its button so it can still
        // be closed.
        DialogOverlay *empty = showRichTextDialog(m_page, {});
        QVERIFY(empty->findChild<QLabel *>(QStringLiteral("richText"))->isHidden());
        QVERIFY(onlyButton(empty));
    }

    void openDialogsFollowTheLanguage()
    {
        AppLocalizationsNotifier holder;
        // Registers the notifier for this scope only. Declared after the holder, it is undone
        // before the holder is destroyed.
        ServiceRegistration<AppLocalizationsNotifier> registration(&holder);
        DialogOverlay *notice = showRichTextDialog(m_page, {});
        DialogOverlay *log = openLogView(m_page);
        // The language changes after both dialogs were opened, so the checks below pass only if
        // living labels and buttons are translated again.
        holder.setUiLanguage(6); // Japanese
        QVERIFY(!labelTexts(notice).contains(QStringLiteral("Notice")));
        QVERIFY(labelTexts(notice).contains(holder.value().notice()));
        QCOMPARE(onlyButton(notice)->text(), holder.value().ok());
        QVERIFY(labelTexts(log).contains(holder.value().applicationLog()));
        QCOMPARE(onlyButton(log)->text(), holder.value().close());
        // Guards the checks above: if the translation were the same as the English text, they
        // would prove nothing.
        QVERIFY(holder.value().close() != QStringLiteral("Close"));
    }

    // The log view records "show_log_view" and lists the app log's history.
    void logViewShowsTheHistory()
    {
        UsageDataCollector usage(QStringLiteral("abcd1234"));
        ServiceRegistration<UsageDataCollector> usageSlot(&usage);
        // A loopback address, so the recorded event is not sent to another machine.
        usage.setServiceUrl(QStringLiteral("http://127.0.0.1:9"));
        appLogInfo(QStringLiteral("log viewer line one"));
        appLog(QStringLiteral("verbose"), QStringLiteral("log viewer line two"));
        DialogOverlay *d = openLogView(m_page);
        QCOMPARE(usage.buffer().size(), 1);
        QCOMPARE(usage.buffer().first().event, QStringLiteral("show_log_view"));
        auto *viewer = d->findChild<LogViewerWidget *>();
        QVERIFY(viewer);
        // The list fills through the event loop. The history may also hold entries from earlier
        // slots, so the check uses its real size and not 2.
        QTRY_COMPARE(viewer->visibleEntryCount(), int(Global::logger().history().size()));
        QVERIFY(labelTexts(d).contains(QStringLiteral("Application Log")));
        QCOMPARE(viewer->parentWidget()->size(), QSize(800, 800));
        // The level is found by its item data, which does not depend on the text shown. The filter
        // works at once and leaves only line two.
        viewer->levelFilter()->setCurrentIndex(viewer->levelFilter()->findData(QStringLiteral("verbose")));
        QCOMPARE(viewer->visibleEntryCount(), 1);
        QCOMPARE(onlyButton(d)->text(), QStringLiteral("Close"));
        QTest::mouseClick(onlyButton(d), Qt::LeftButton);
        QTRY_VERIFY(DialogOverlay::openDialogs(m_page).isEmpty());
    }

    void confirmAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("proceed") << "proceed" << true;
        QTest::newRow("close button") << "close" << false;
        QTest::newRow("click outside") << "outside" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void confirmAnswers()
    {
        QFETCH(QString, how);
        // The dialog is already open when this returns, before anything awaits the task.
        auto task = showConfirmDialog(QStringLiteral("Quit now?"));
        QCOMPARE(DialogOverlay::openDialogs(m_page).size(), 1);
        DialogOverlay *d = DialogOverlay::openDialogs(m_page).first();
        QVERIFY(labelTexts(d).contains(QStringLiteral("Warning")));
        if (how == QLatin1String("proceed")) {
            auto *b = d->findChild<QPushButton *>(QStringLiteral("confirmProceed"));
            QCOMPARE(b->text(), QStringLiteral("Proceed"));
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (how == QLatin1String("close")) {
            QTest::mouseClick(d->findChild<QToolButton *>(QStringLiteral("confirmClose")), Qt::LeftButton);
        } else if (how == QLatin1String("outside")) {
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            QTest::keyClick(d, Qt::Key_Escape);
        }
        // Runs the event loop until the task ends. The answer may already be there, since the
        // click or key came first. Only "proceed" yields true.
        QTEST(QCoro::waitFor(std::move(task)), "answer");
    }

    // A dialog's close icon shows on the dialog's box in either theme, also after the theme
    // changed while the dialog was open: the title row of the managers and editors, and
    // the confirmation's.
    void closeIconShowsInBothThemes_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("title row") << "title row";
        QTest::newRow("confirmation") << "confirmation";
    }
    void closeIconShowsInBothThemes()
    {
        QFETCH(QString, dialog);
        QWidget holder;
        // Stays empty for the title row, which has no answer to wait for.
        std::optional<QCoro::Task<bool>> confirming;
        QToolButton *close = nullptr;
        if (dialog == QLatin1String("title row")) {
            // Puts the row under the holder, which then owns it and finds the button. Its object
            // name is built from the key: "jobs" gives "jobsClose".
            dialogTitleRow(LocalizedText("Jobs"), QStringLiteral("jobs"), &holder)->setParent(&holder);
            close = holder.findChild<QToolButton *>(QStringLiteral("jobsClose"));
        } else {
            confirming = showConfirmDialog(QStringLiteral("Quit now?"));
            close = DialogOverlay::openDialogs(m_page).first()->findChild<QToolButton *>(QStringLiteral("confirmClose"));
        }
        QVERIFY(close);
        // The button was made in the light theme, so going dark and then light tests two changes
        // on the same widget. Ending on light also leaves the theme as the other slots expect it.
        for (const auto mode : {ThemeController::Mode::dark, ThemeController::Mode::light}) {
            ThemeController::instance().apply(kBlueThemeColor, mode, QLocale());
            // The icon is read anew in each round, as the button has to replace it when the theme
            // changes.
            const QImage icon = close->icon().pixmap(close->iconSize()).toImage();
            const QColor box = currentTheme().dialogBox;
            int drawn = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    QColor c = icon.pixelColor(x, y);
                    // Skips the clear background and the soft edges of the strokes, where the box
                    // shows through and the stored colour says little.
                    if (c.alpha() < 200)
                        continue;
                    ++drawn;
                    c.setAlpha(255);
                    QVERIFY2(contrastRatio(c, box) >= 4.5, qPrintable(c.name() + " on " + box.name()));
                }
            // An icon with nothing drawn would pass the loop without a single check.
            QVERIFY(drawn > 0);
        }
        // Ends the waiting confirmation before the slot returns; its close button counts as "no".
        if (confirming) {
            QTest::mouseClick(close, Qt::LeftButton);
            QVERIFY(!QCoro::waitFor(std::move(*confirming)));
        }
    }

    void confirmWithoutCloseButton()
    {
        // The last argument leaves out the close button, and the proceed button still answers
        // true.
        auto task = showConfirmDialog(QStringLiteral("Runs in the background"), LocalizedText("Notice"),
                                      LocalizedText("OK"), false);
        DialogOverlay *d = DialogOverlay::openDialogs(m_page).first();
        QVERIFY(!d->findChild<QToolButton *>(QStringLiteral("confirmClose")));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("confirmProceed")), Qt::LeftButton);
        QVERIFY(QCoro::waitFor(std::move(task)));
    }

    // The window goes while a confirmation is open over it: the one waiting for the answer
    // gets "no" instead of waiting for ever.
    void confirmEndsWithItsWindow()
    {
        auto *window = new QWidget;
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ScaffoldKey::attach(window);
        std::optional<bool> answer;
        // answer is declared before the task because the coroutine writes through its address when
        // the window is deleted.
        auto task = keepAnswer(showConfirmDialog(QStringLiteral("Quit now?")), &answer);
        QCOMPARE(DialogOverlay::openDialogs(window).size(), 1);
        delete window;
        // The attached window is gone, so the page takes its place again for later confirmations.
        ScaffoldKey::attach(m_page);
        // The time limit turns an answer that never comes into a failure instead of a hang.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 2000);
        QCOMPARE(*answer, false);
        QCoro::waitFor(std::move(task));
    }
};

VANTREL_TEST_GUI_MAIN(TestDialogHelpers)
#include "tst_dialog_helpers.moc"
