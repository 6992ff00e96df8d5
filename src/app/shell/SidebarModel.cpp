/*
 * Turns the store's sections, run sessions and selection into one flat list of sidebar rows. The
 * free functions compute rows from their arguments alone; SidebarModel calls sidebarRows in
 * rebuild when the store signals a change in one of the three and passes the result to
 * replaceRows. Clicks go the other way: activate writes the row's target to the store and marks
 * nothing itself, so the highlight moves only with the next rebuild.
 */
#include "app/shell/SidebarModel.h"

#include <algorithm>

#include "dashboard/store/DashboardStore.h"

namespace vantrel {

namespace {

// Takes the first session with this flow id, or null when there is none. The pointer reaches into
// `runSessions`, so it holds only while that vector is unchanged.
const FlowRunSession* sessionOf(const std::vector<FlowRunSession>& runSessions, const std::string& flowID) {
    const auto found = std::find_if(runSessions.begin(), runSessions.end(),
                                    [&](const FlowRunSession& session) { return session.flowID == flowID; });
    return found == runSessions.end() ? nullptr : &*found;
}

bool isLive(const FlowRunSession& session) {
    return session.stage == RunStage::running || session.stage == RunStage::approval ||
           session.stage == RunStage::filing;
}

struct NavigationItem {
    const char* key;
    const char* title;
    const char* symbol;
    SidebarSelection target;
};

const char* kindName(SidebarRow::Kind kind) {
    switch (kind) {
        case SidebarRow::Kind::navigation: return "navigation";
        case SidebarRow::Kind::heading: return "heading";
        case SidebarRow::Kind::section: return "section";
        case SidebarRow::Kind::emptySection: return "emptySection";
        case SidebarRow::Kind::flow: return "flow";
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn when
    // a new kind has no name here.
    return "";
}

// The objectName of the row's item: "sidebarHome", "sidebarAuditLog", "sidebarFlow-<id>",
// "sidebarSection-<id>", "sidebarEmpty-<id>", "sidebarHeading".
QString itemName(const SidebarRow& row) {
    switch (row.kind) {
        // The name is made from the visible title, so rewording a page's title renames its item
        // too.
        case SidebarRow::Kind::navigation: return "sidebar" + QString::fromStdString(row.title).remove(' ');
        case SidebarRow::Kind::heading: return QStringLiteral("sidebarHeading");
        case SidebarRow::Kind::section:
            // Drops the 8 characters of "section:", so the key "section:abc" gives
            // "sidebarSection-abc"; the prefix must match the one sidebarRows writes.
            return "sidebarSection-" + QString::fromStdString(row.key.substr(std::string_view("section:").size()));
        case SidebarRow::Kind::emptySection:
            return "sidebarEmpty-" + QString::fromStdString(row.key.substr(std::string_view("empty:").size()));
        case SidebarRow::Kind::flow:
            return "sidebarFlow-" + (row.target ? row.target->flowIDText() : QString());
    }
    return {};
}

}  // namespace

std::optional<std::string> pendingApprovalTag(const std::vector<FlowRunSession>& runSessions,
                                              const std::string& flowID) {
    const FlowRunSession* session = sessionOf(runSessions, flowID);
    if (!session || !isLive(*session)) return std::nullopt;
    // A session in stage `running` that waits at a gate gets this tag too, so the gate is asked
    // besides the stage, and before "Running" is settled on.
    if (session->isAwaitingApprovalGate() || session->stage == RunStage::approval) return "Awaiting approval";
    return "Running";
}

SidebarSelection sidebarTarget(const std::vector<FlowRunSession>& runSessions, const std::string& flowID) {
    const FlowRunSession* session = sessionOf(runSessions, flowID);
    return session && isLive(*session) ? SidebarSelection::run(flowID) : SidebarSelection::flow(flowID);
}

std::vector<SidebarRow> sidebarRows(const std::vector<FlowFolderSection>& sections,
                                    const std::vector<FlowRunSession>& runSessions, const SidebarSelection& selection) {
    const NavigationItem navigation[] = {
        {"page:home", "Home", "house", SidebarSelection::home()},
        {"page:flows", "Flows", "square.grid.2x2", SidebarSelection::flowsPage()},
        {"page:audit", "Audit Log", "chart.bar.doc.horizontal", SidebarSelection::audit()},
        {"page:settings", "Settings", "slider.horizontal.3", SidebarSelection::settings()},
    };
    std::vector<SidebarRow> rows;
    for (const auto& item : navigation) {
        rows.push_back({SidebarRow::Kind::navigation, item.key, item.title, item.symbol, item.target, std::nullopt, 0,
                        item.target == selection});
    }
    rows.push_back({SidebarRow::Kind::heading, "heading", "Installed Flows", "", std::nullopt, std::nullopt, 0, false});
    for (const auto& section : sections) {
        rows.push_back({SidebarRow::Kind::section, "section:" + section.id, section.name,
                        section.isUncategorized ? "tray" : "folder", std::nullopt, std::nullopt,
                        static_cast<int>(section.flows.size()), false});
        if (section.flows.empty()) {
            rows.push_back({SidebarRow::Kind::emptySection, "empty:" + section.id, "No flows yet", "", std::nullopt,
                            std::nullopt, 0, false});
            continue;
        }
        for (const auto& flow : section.flows) {
            SidebarSelection target = sidebarTarget(runSessions, flow.id);
            // Compared before the push below moves `target` into the row; after that its value can
            // no longer be relied on.
            const bool selected = target == selection;
            // The section id is part of the key, so a workflow listed under two sections would
            // still have two distinct keys.
            rows.push_back({SidebarRow::Kind::flow, "flow:" + section.id + "/" + flow.id, flow.name, flow.symbol,
                            std::move(target), pendingApprovalTag(runSessions, flow.id), 0, selected});
        }
    }
    return rows;
}

SidebarModel::SidebarModel(QObject* parent) : KeyedListModel(parent) {}

QObject* SidebarModel::store() const { return store_.data(); }

void SidebarModel::setStore(QObject* store) {
    // Null, or an object of another type, casts to null; if a store was set, that detaches it and
    // empties the list.
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (dashboard == store_) return;
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    store_ = dashboard;
    if (store_) {
        for (auto signal : {&DashboardStore::flowFolderSectionsChanged, &DashboardStore::runSessionsChanged,
                            &DashboardStore::selectionChanged}) {
            connections_.append(connect(store_, signal, this, &SidebarModel::rebuild));
        }
    }
    // The rows are replaced before storeChanged goes out, so its listeners already find those of
    // the new store.
    rebuild();
    emit storeChanged();
}

void SidebarModel::rebuild() {
    const int selectedBefore = selectedRow();
    if (!store_) replaceRows({});
    else replaceRows(sidebarRows(store_->flowFolderSections(), store_->runSessions(), store_->selection()));
    // Compares positions, not pages. With the four pages in rows 0 to 3, the heading in 4 and a
    // section in 5, its first workflow is row 6; a new section with one workflow above it makes
    // that row 8, and the signal goes out though the page is the same.
    if (selectedRow() != selectedBefore) emit selectedRowChanged();
}

QHash<int, QByteArray> SidebarModel::roleNames() const {
    return {
        {KindRole, "kind"},
        {ItemNameRole, "itemName"},
        {TitleRole, "title"},
        {SymbolRole, "symbol"},
        {TagRole, "tag"},
        {CountRole, "count"},
        {IsSelectableRole, "isSelectable"},
        {IsSelectedRole, "isSelected"},
    };
}

QVariant SidebarModel::roleData(const SidebarRow& row, int role) const {
    switch (role) {
        case KindRole: return QString::fromLatin1(kindName(row.kind));
        case ItemNameRole: return itemName(row);
        case TitleRole: return QString::fromStdString(row.title);
        case SymbolRole: return QString::fromStdString(row.symbol);
        case TagRole: return row.tag ? QString::fromStdString(*row.tag) : QString();
        case CountRole: return row.count;
        case IsSelectableRole: return row.target.has_value();
        case IsSelectedRole: return row.isSelected;
        default: return {};
    }
}

bool SidebarModel::activate(int row) {
    // store_ turns null by itself when the store is destroyed, so it is tested on each call.
    if (!store_ || row < 0 || row >= rowCount()) return false;
    const auto& target = rows()[static_cast<std::size_t>(row)].target;
    // Writing the page already shown would still tell every listener; a click on it changes nothing.
    if (!target || *target == store_->selection()) return false;
    store_->setSelection(*target);
    return true;
}

bool SidebarModel::isSelectable(int row) const {
    return row >= 0 && row < rowCount() && rows()[static_cast<std::size_t>(row)].target.has_value();
}

QString SidebarModel::kindAt(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return QString::fromLatin1(kindName(rows()[static_cast<std::size_t>(row)].kind));
}

int SidebarModel::selectedRow() const {
    const auto& all = rows();
    // Should two rows carry the mark, the upper one counts.
    const auto found = std::find_if(all.begin(), all.end(), [](const SidebarRow& row) { return row.isSelected; });
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
}

int SidebarModel::nextSelectableRow(int from, int step) const {
    // A step of 0 would keep the loop below on one row without end.
    if (step == 0) return from;
    // Starting from row 3 with step 1, the heading (4) and a section header (5) are passed over
    // and its first workflow (6) is returned. From -1, the value of selectedRow without a
    // highlight, step 1 gives row 0.
    for (int row = from + step; row >= 0 && row < rowCount(); row += step) {
        if (isSelectable(row)) return row;
    }
    return from;
}

}  // namespace vantrel
