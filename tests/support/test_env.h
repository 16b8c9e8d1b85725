#pragma once

#include <QString>
#include <QTest>

namespace vantrel::test {

// Gives the test process a private HOME and XDG folders (documents, config, cache) so
// that tests running in parallel never share files. Call before the application object
// is built; the folder is removed at exit.
void prepareEnvironment();
QString privateHome();

} // namespace vantrel::test

// QTEST_GUILESS_MAIN / QTEST_MAIN with a private environment.
#define VANTREL_TEST_MAIN_IMPL(TestObject, AppClass)                                            \
    int main(int argc, char **argv)                                                            \
    {                                                                                          \
        vantrel::test::prepareEnvironment();                                                   \
        AppClass app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                               \
        TestObject tc;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                             \
        return QTest::qExec(&tc, argc, argv);                                                  \
    }

#define VANTREL_TEST_CORE_MAIN(TestObject) VANTREL_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define VANTREL_TEST_GUI_MAIN(TestObject) VANTREL_TEST_MAIN_IMPL(TestObject, QApplication)
