/*
 * Draws every entry under the icon resource folder through remoteIconImage at 30, 25 and 20
 * pixels, then tries two items outside that walk: an unknown type, which must give a null image,
 * and a local one, which must not.
 */
#include "core/engine/fetch_remote_list.h"
#include "gui/widgets/remote_icon.h"
#include "support/test_env.h"

#include <QDirIterator>

using namespace vantrel;

// Every icon of the set draws at the sizes the views use.
class TestRemoteIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyIconDraws()
    {
        // The first draw registers the icon resources.
        QVERIFY(!remoteIconImage(RemoteItem(QStringLiteral("a"), QStringLiteral("alias")), 30).isNull());
        int icons = 0;
        QDirIterator it(QStringLiteral(":/images/remote_icons"));
        while (it.hasNext()) {
            const QString path = it.next();
            RemoteItem item(QStringLiteral("x"), QStringLiteral("s3"));
            item.iconResource = path;
            for (int size : {30, 25, 20}) {
                const QImage img = remoteIconImage(item, size);
                QVERIFY2(!img.isNull(), qPrintable(path));
                QCOMPARE(img.size(), QSize(size, size));
                // Samples the middle column a quarter of the way down, (15, 7) at size 30 and (12,
                // 6) at 25; that pixel must be fully opaque.
                QVERIFY2(qAlpha(img.pixel(size / 2, size / 4)) == 255, qPrintable(path));
            }
            ++icons;
        }
        // An empty folder would pass the loop unchecked; the exact count catches that and has to
        // follow the icon set.
        QCOMPARE(icons, 89);
        QVERIFY(remoteIconImage(RemoteItem(QStringLiteral("x"), QStringLiteral("nosuch")), 30).isNull());
        QVERIFY(!remoteIconImage(RemoteItem(QStringLiteral("/"), QStringLiteral("local"), {.isLocal = true}), 30).isNull());
    }
};

VANTREL_TEST_GUI_MAIN(TestRemoteIcon)
#include "tst_remote_icon.moc"
