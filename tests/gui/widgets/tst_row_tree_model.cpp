#include "core/common/row_tree.h"
#include "gui/widgets/row_tree_model.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <QTreeView>

using namespace vantrel;

namespace {

class NamedRow : public RowNode {
public:
    explicit NamedRow(QString n) : name(std::move(n)) {}
    QString name;
};

// Rows named by their place ("1", "1.2", ...); a row below the second level has no
// children, the others three, fetched when asked.
class PlaceRows : public RowTree {
public:
    PlaceRows()
    {
        std::vector<std::unique_ptr<RowNode>> top;
        for (int i = 1; i <= 2; ++i)
            top.push_back(std::make_unique<NamedRow>(QString::number(i)));
        resetRows(std::move(top));
    }
    QString text(const RowNode *node) const override { return static_cast<const NamedRow *>(node)->name; }
    void fetchMore(RowNode *node) override
    {
        if (!canFetchMore(node))
            return;
        std::vector<std::unique_ptr<RowNode>> children;
        const QString name = text(node);
        if (name.count(QLatin1Char('.')) < 1)
            for (int i = 1; i <= 3; ++i)
                children.push_back(std::make_unique<NamedRow>(name + QLatin1Char('.') + QString::number(i)));
        appendChildren(node, std::move(children));
        setExpanded(node, true);
    }
};

} // namespace

class TestRowTreeModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The adapter keeps the item-model rules (parents, inserts, resets) while rows are
    // fetched, and the view shows what the rows say is expanded.
    void followsTheRows()
    {
        PlaceRows rows;
        RowTreeModel model(&rows);
        QTreeView view;
        model.attach(&view);
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex first = model.index(0, 0);
        QVERIFY(model.hasChildren(first) && model.canFetchMore(first));

        // checks every rule now and on each change after, fetching what it can on its way
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.fetchMore(first);
        QCOMPARE(model.rowCount(first), 3);
        QVERIFY(!model.canFetchMore(first));
        QVERIFY(view.isExpanded(first));
        const QModelIndex leaf = model.index(2, 0, first);
        QCOMPARE(leaf.data().toString(), QStringLiteral("1.3"));
        QCOMPARE(model.parent(leaf), first);
        model.fetchMore(leaf);
        QVERIFY(!model.hasChildren(leaf)); // fetched and empty
        QCOMPARE(model.indexOf(RowTreeModel::rowAt(leaf)), leaf);

        rows.setExpanded(const_cast<RowNode *>(RowTreeModel::rowAt(first)), false);
        QVERIFY(!view.isExpanded(first));
        model.fetchMore(model.index(1, 0));
        QCOMPARE(model.rowCount(model.index(1, 0)), 3);
    }
};

VANTREL_TEST_GUI_MAIN(TestRowTreeModel)
#include "tst_row_tree_model.moc"
