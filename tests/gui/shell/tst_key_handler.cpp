/*
 * Checks how a key handler attached to a real, active window turns key events into tracked
 * modifiers, clipboard requests, an emptied clipboard and a close callback. One window, line edit
 * and handler are built once and shared by the tests, which send events to the focused field and
 * then read the process-wide providers the handler writes to. Because that state outlives a test,
 * it is reset before each one. Focus has to be settled first, so setup waits for activation and
 * for the field to hold the focus.
 */
#include "core/engine/file_item.h"
#include "core/explorer/copy_cut_paste_state.h"
#include "core/explorer/cut_copy_paste.h"
#include "gui/shell/key_handler.h"
#include "core/shell/key_state.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace vantrel;

class TestKeyHandler : public QObject {
    Q_OBJECT

private:
    QWidget *m_window = nullptr;
    QLineEdit *m_field = nullptr;
    KeyHandler *m_handler = nullptr;
    int m_closes = 0;

    // Reads the provider afresh on each call, so a check sees the state left by the last event.
    CopyCutPasteState requests() const { return copyCutPasteStateProvider().value(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_window = new QWidget;
        m_field = new QLineEdit(m_window);
        m_handler = new KeyHandler([this] { ++m_closes; }, m_window);
        m_window->show();
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), m_field);
    }
    // The field is a child of the window and is deleted with it.
    void cleanupTestCase() { delete m_window; }
    void init()
    {
        // A Ctrl still counted as down from an earlier test would turn a plain C into a copy
        // request.
        KeyHandler::resetModifiers();
        copyCutPasteStateProvider().resetState();
        m_closes = 0;
    }

    void modifiersAreTracked()
    {
        QTest::keyPress(m_field, Qt::Key_Control);
        QVERIFY(isCtrlKeyDown());
        QVERIFY(ctrlKeyDownProvider().value());
        QTest::keyPress(m_field, Qt::Key_Shift, Qt::ControlModifier);
        QVERIFY(isShiftKeyDown() && shiftKeyDownProvider().value());
        QTest::keyRelease(m_field, Qt::Key_Shift, Qt::ControlModifier);
        QVERIFY(!isShiftKeyDown() && !shiftKeyDownProvider().value());
        // Losing the focus forgets a Ctrl whose release we will never see.
        QEvent deactivate(QEvent::WindowDeactivate);
        // sendEvent delivers before it returns, so the checks below need no waiting.
        QApplication::sendEvent(m_window, &deactivate);
        QVERIFY(!isCtrlKeyDown());
        QVERIFY(!ctrlKeyDownProvider().value());
    }

    void clipboardRequests_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("paste");
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << true << false << false;
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << false << true << false;
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << false << false << true;
        // The counter-case: Ctrl is held, but this letter makes no request.
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << false << false << false;
    }
    void clipboardRequests()
    {
        QFETCH(int, key);
        // Sets a mark to tell a reset from an untouched state: Ctrl+C must clear it, while Ctrl+A
        // must leave it set.
        copyCutPasteStateProvider().setCopyWaiting();
        QTest::keyPress(m_field, Qt::Key_Control);
        QTest::keyClick(m_field, Qt::Key(key), Qt::ControlModifier);
        QTest::keyRelease(m_field, Qt::Key_Control);
        QTEST(requests().isCopyPressed, "copy");
        QTEST(requests().isCutPressed, "cut");
        QTEST(requests().isPastePressed, "paste");
        QFETCH(bool, copy);
        QFETCH(bool, cut);
        QFETCH(bool, paste);
        // A request starts from a reset state; another key leaves the state alone.
        QCOMPARE(requests().isCopyWaiting, !(copy || cut || paste));
    }

    void ctrlMustComeFirstAndRepeatsDoNothing()
    {
        QTest::keyPress(m_field, Qt::Key_C);
        QTest::keyPress(m_field, Qt::Key_Control);
        QVERIFY(!requests().isCopyPressed);
        QTest::keyRelease(m_field, Qt::Key_C, Qt::ControlModifier);

        // Built by hand for its last argument, which marks the event as an auto-repeat; the key
        // and Ctrl modifier alone would otherwise ask for a copy.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"), true);
        QApplication::sendEvent(m_field, &repeat);
        QVERIFY(!requests().isCopyPressed);
        QTest::keyClick(m_field, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); // a letter with Shift is the same key
        QVERIFY(requests().isCopyPressed);
        QTest::keyRelease(m_field, Qt::Key_Control);
    }

    void escapeEmptiesTheClipboard()
    {
        // The cut flag is set to true here so that the check after Escape can show it was kept.
        CutCopyPaste::setItems({std::make_shared<FileItem>()}, true);
        copyCutPasteStateProvider().setCopyWaiting();
        QTest::keyClick(m_field, Qt::Key_Escape);
        QVERIFY(!CutCopyPaste::hasItems());
        QVERIFY(CutCopyPaste::isCut()); // the cut flag is left as it was
        QCOMPARE(requests(), CopyCutPasteState{});
    }

    void ctrlWClosesAfterTheEvent()
    {
        QTest::keyPress(m_field, Qt::Key_Control);
        QTest::keyClick(m_field, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(m_closes, 0); // not while the key event is being delivered
        QTRY_COMPARE(m_closes, 1);
        QTest::keyRelease(m_field, Qt::Key_Control);
        // W without Ctrl must not close, so the count stays at 1 even after pending timers have
        // run.
        QTest::keyClick(m_field, Qt::Key_W);
        test::runPendingEvents(); // a close comes through a zero-delay timer
        QCOMPARE(m_closes, 1);
    }

    void eventsStillReachTheFocusedView()
    {
        // Text left by earlier tests would spoil the exact comparison.
        m_field->clear();
        QTest::keyClicks(m_field, QStringLiteral("abc"));
        QCOMPARE(m_field->text(), QStringLiteral("abc"));
    }
};

VANTREL_TEST_GUI_MAIN(TestKeyHandler)
#include "tst_key_handler.moc"
