#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include "dashboard/presentation/DataSourcePresentation.h"
#include "dashboard/store/DashboardStoreModels.h"

using namespace vantrel;

namespace {

FlowSummary flow(const std::string& id, const std::string& status = "Ready") {
    FlowSummary summary;
    summary.id = id;
    summary.name = id;
    summary.status.label = status;
    // Every build gives a route a fresh id: that alone is no change.
    ProviderRoute route;
    route.role = "Naming";
    route.provider = "claude-sonnet";
    summary.routes = {route};
    return summary;
}

FlowFolderSection section(const std::string& id, const std::string& status = "Ready") {
    return FlowFolderSection{id, std::nullopt, id, {flow(id + "-flow", status)}, false};
}

FlowRunSession runSession(const std::string& id, const std::string& status = "Ready") {
    FlowRunSession session;
    session.flowID = id;
    session.stage = status == "Ready" ? RunStage::running : RunStage::complete;
    return session;
}

// Run ids are UUIDs: the test names map onto fixed ones.
AuditEntry auditEntry(const std::string& id, const std::string& status = "Ready") {
    UUID::Bytes bytes{};
    for (std::size_t i = 0; i < id.size() && i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(id[i]);
    AuditEntry entry;
    entry.id = UUID(bytes);
    entry.flowName = id;
    entry.status = status;
    return entry;
}

std::vector<std::string> keys(const QAbstractItemModel& model, int role) {
    std::vector<std::string> found;
    for (int row = 0; row < model.rowCount(); ++row) found.push_back(model.index(row, 0).data(role).toString().toStdString());
    return found;
}

// Every signal a model can send about its rows, counted.
struct ModelSignals {
    explicit ModelSignals(QAbstractItemModel* model)
        : reset(model, &QAbstractItemModel::modelReset),
          inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          moved(model, &QAbstractItemModel::rowsMoved),
          changed(model, &QAbstractItemModel::dataChanged) {}

    int total() const { return reset.count() + inserted.count() + removed.count() + moved.count() + changed.count(); }

    QSignalSpy reset, inserted, removed, moved, changed;
};

// The three updates every model must apply as diffs, for one model type.
template <class Model, class Row>
void checkKeyedUpdates(std::function<Row(const std::string&, const std::string&)> make, int keyRole,
                       std::function<std::string(const std::string&)> keyText = [](const std::string& id) { return id; }) {
    Model model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.replaceRows({make("a", "Ready"), make("b", "Ready")});
    ModelSignals spies(&model);

    // An identical rebuild says nothing.
    QVERIFY(!model.replaceRows({make("a", "Ready"), make("b", "Ready")}));
    QCOMPARE(spies.total(), 0);

    // A new row at the top is one insertion at 0.
    QVERIFY(model.replaceRows({make("c", "Ready"), make("a", "Ready"), make("b", "Ready")}));
    QCOMPARE(spies.inserted.count(), 1);
    QCOMPARE(spies.inserted.front().at(1).toInt(), 0);
    QCOMPARE(spies.inserted.front().at(2).toInt(), 0);
    QCOMPARE(spies.total(), 1);

    // A changed status is one dataChanged of that row.
    QVERIFY(model.replaceRows({make("c", "Ready"), make("a", "Failed"), make("b", "Ready")}));
    QCOMPARE(spies.changed.count(), 1);
    QCOMPARE(spies.changed.front().at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(spies.total(), 2);
    QCOMPARE(keys(model, keyRole), (std::vector<std::string>{keyText("c"), keyText("a"), keyText("b")}));
    QCOMPARE(spies.reset.count(), 0);
}

}  // namespace

class DashboardStoreModelsTest : public QObject {
    Q_OBJECT

private slots:
    void flowsApplyRebuildsAsDiffs() {
        checkKeyedUpdates<FlowListModel, FlowSummary>(
            [](const std::string& id, const std::string& status) { return flow(id, status); }, FlowListModel::IdRole);
    }

    void sectionsApplyRebuildsAsDiffs() {
        checkKeyedUpdates<FlowFolderSectionListModel, FlowFolderSection>(
            [](const std::string& id, const std::string& status) { return section(id, status); },
            FlowFolderSectionListModel::IdRole);
    }

    void runSessionsApplyRebuildsAsDiffs() {
        checkKeyedUpdates<RunSessionListModel, FlowRunSession>(
            [](const std::string& id, const std::string& status) { return runSession(id, status); },
            RunSessionListModel::FlowIDRole);
    }

    void auditEntriesApplyRebuildsAsDiffs() {
        checkKeyedUpdates<AuditEntryListModel, AuditEntry>(
            [](const std::string& id, const std::string& status) { return auditEntry(id, status); },
            AuditEntryListModel::IdRole, [](const std::string& id) { return auditEntry(id).id.text(); });
    }

    void anyReorderingEndsInTheNewOrderWithoutAReset_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("append") << QStringList{"a", "b"} << QStringList{"a", "b", "c"};
        QTest::newRow("remove the middle") << QStringList{"a", "b", "c"} << QStringList{"a", "c"};
        QTest::newRow("remove runs at both ends") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"c"};
        QTest::newRow("last to first") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"};
        QTest::newRow("first to last") << QStringList{"a", "b", "c"} << QStringList{"b", "c", "a"};
        QTest::newRow("reverse") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "c", "b", "a"};
        QTest::newRow("replace everything") << QStringList{"a", "b"} << QStringList{"x", "y", "z"};
        QTest::newRow("mixed") << QStringList{"a", "b", "c", "d"} << QStringList{"e", "d", "b", "f"};
        QTest::newRow("to empty") << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("from empty") << QStringList{} << QStringList{"a", "b"};
        QTest::newRow("a repeated key keeps its first place") << QStringList{"a"} << QStringList{"b", "a", "b"};
    }

    void anyReorderingEndsInTheNewOrderWithoutAReset() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        FlowListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto rows = [](const QStringList& ids) {
            std::vector<FlowSummary> flows;
            for (const auto& id : ids) flows.push_back(flow(id.toStdString()));
            return flows;
        };
        model.replaceRows(rows({"seed"}));  // the first fill is the only reset
        model.replaceRows(rows(before));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.replaceRows(rows(after));

        std::vector<std::string> expected;
        for (const auto& id : after) {
            if (std::find(expected.begin(), expected.end(), id.toStdString()) == expected.end())
                expected.push_back(id.toStdString());
        }
        QCOMPARE(keys(model, FlowListModel::IdRole), expected);
        QCOMPARE(reset.count(), 0);
    }

    void runSessionsAreLookedUpAndChangedByWorkflow() {
        RunSessionListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.upsertRow(runSession("a")));
        QVERIFY(model.upsertRow(runSession("b")));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        QVERIFY(!model.upsertRow(runSession("a")));
        QCOMPARE(changed.count(), 0);
        QVERIFY(model.upsertRow(runSession("a", "Done")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.session("a")->stage, RunStage::complete);
        QCOMPARE(model.sessionOf("b").value("flowID").toString(), QString("b"));
        QVERIFY(model.session("missing") == nullptr);
        QVERIFY(model.sessionOf("missing").isEmpty());

        QVERIFY(model.removeKey("a"));
        QVERIFY(!model.removeKey("a"));
        QCOMPARE(model.rowCount(), 1);
    }
};

QTEST_GUILESS_MAIN(DashboardStoreModelsTest)
#include "DashboardStoreModelsTest.moc"
