#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "dashboard/models/KeyedListModel.h"
#include "dashboard/store/DashboardStoreRecords.h"
#include "runtime/RunRecords.h"

namespace vantrel {

class DashboardStore;

// The small tag of a workflow's sidebar row: "Awaiting approval" while its live run waits for the
// user, "Running" while it is otherwise live, none when it has no session or its run has ended.
std::optional<std::string> pendingApprovalTag(const std::vector<FlowRunSession>& runSessions,
                                              const std::string& flowID);

// The page a workflow's row opens: its run page while the run is live, else its detail page.
SidebarSelection sidebarTarget(const std::vector<FlowRunSession>& runSessions, const std::string& flowID);

// One line of the sidebar's list, top to bottom.
struct SidebarRow {
    enum class Kind { navigation, heading, section, emptySection, flow };

    Kind kind = Kind::navigation;
    std::string key;
    std::string title;
    std::string symbol;                // a system symbol name; empty for the heading and empty notes
    std::optional<SidebarSelection> target;  // what a click selects; none for lines that select nothing
    std::optional<std::string> tag;
    int count = 0;  // the workflows of a section
    bool isSelected = false;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

// The four pages, the heading, then per library section its header and its workflows (or a note
// that it has none). The highlight goes to the row whose target equals `selection`.
std::vector<SidebarRow> sidebarRows(const std::vector<FlowFolderSection>& sections,
                                    const std::vector<FlowRunSession>& runSessions, const SidebarSelection& selection);

// The sidebar's rows over the one store, rebuilt row by row as its library, its runs and its
// selection change, so the list keeps its delegates, keyboard position and scroll offset.
class SidebarModel : public KeyedListModel<SidebarRow> {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* store READ store WRITE setStore NOTIFY storeChanged)
    // The highlighted row (the page shown), or -1; the keys reaching the list go on from it.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        ItemNameRole,
        TitleRole,
        SymbolRole,
        TagRole,
        CountRole,
        IsSelectableRole,
        IsSelectedRole,
    };
    Q_ENUM(Role)

    explicit SidebarModel(QObject* parent = nullptr);

    QObject* store() const;
    void setStore(QObject* store);

    QHash<int, QByteArray> roleNames() const override;

    // Selects the row's page when it is not the one shown; returns whether the selection changed.
    Q_INVOKABLE bool activate(int row);
    // Whether a click on the row selects a page.
    Q_INVOKABLE bool isSelectable(int row) const;
    // The row's kind ("navigation", "heading", "section", "emptySection", "flow"); empty past the ends.
    Q_INVOKABLE QString kindAt(int row) const;
    int selectedRow() const;
    // The nearest row after (`step` 1) or before (`step` -1) `from` that a click can select; `from`
    // itself when there is none.
    Q_INVOKABLE int nextSelectableRow(int from, int step) const;

signals:
    void storeChanged();
    // Another row is highlighted: the page shown changed, or its row moved.
    void selectedRowChanged();

protected:
    std::string keyOf(const SidebarRow& row) const override { return row.key; }
    QVariant roleData(const SidebarRow& row, int role) const override;

private:
    void rebuild();

    QPointer<DashboardStore> store_;
    QList<QMetaObject::Connection> connections_;
};

}  // namespace vantrel
