/*
 * Turns the sidebar selection into the name of the page to show, and turns a request for a page
 * into a new selection in the store. The first direction is pure: rootPage() takes the selection's
 * name, flow and session as arguments and passes them from name to kind to page to name, with a
 * fallback at each step, so some page name always comes out. The second direction writes to the
 * store, and only when the selection would really change. No state is kept here.
 */
#include "app/shell/Navigation.h"

#include "dashboard/store/DashboardStore.h"

namespace vantrel {

namespace {

// The kind whose `SidebarSelection::name` is `name`; an empty or unknown name is no selection.
SidebarSelection::Kind kindNamed(const QString& name) {
    using Kind = SidebarSelection::Kind;
    if (name == QLatin1String("home")) return Kind::home;
    if (name == QLatin1String("flows")) return Kind::flows;
    if (name == QLatin1String("audit")) return Kind::audit;
    if (name == QLatin1String("settings")) return Kind::settings;
    if (name == QLatin1String("flow")) return Kind::flow;
    if (name == QLatin1String("run")) return Kind::run;
    return Kind::none;
}

}  // namespace

RootPage rootPageFor(SidebarSelection::Kind selection, bool hasSelectedFlow, bool hasSelectedRunSession) {
    using Kind = SidebarSelection::Kind;
    // The two flags matter only for the kinds with a subject. A selected run whose session map is
    // empty gives flows, and a flow without its summary gives home.
    switch (selection) {
        case Kind::none:
        case Kind::home: return RootPage::home;
        case Kind::flows: return RootPage::flows;
        case Kind::audit: return RootPage::audit;
        case Kind::settings: return RootPage::settings;
        case Kind::flow: return hasSelectedFlow ? RootPage::flowDetail : RootPage::home;
        case Kind::run: return hasSelectedRunSession ? RootPage::run : RootPage::flows;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    return RootPage::home;
}

QString rootPageName(RootPage page) {
    switch (page) {
        case RootPage::home: return QStringLiteral("home");
        case RootPage::flows: return QStringLiteral("flows");
        case RootPage::audit: return QStringLiteral("audit");
        case RootPage::settings: return QStringLiteral("settings");
        case RootPage::flowDetail: return QStringLiteral("flowDetail");
        case RootPage::run: return QStringLiteral("run");
    }
    return QStringLiteral("home");
}

QString Navigation::rootPage(const QString& selectionName, const QVariantMap& selectedFlow,
                             const QVariantMap& selectedRunSession) const {
    return rootPageName(rootPageFor(kindNamed(selectionName), !selectedFlow.isEmpty(), !selectedRunSession.isEmpty()));
}

bool Navigation::select(QObject* store, const QString& page) const {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (!dashboard) return false;
    SidebarSelection target;
    if (page == QLatin1String("home")) target = SidebarSelection::home();
    else if (page == QLatin1String("flows")) target = SidebarSelection::flowsPage();
    else if (page == QLatin1String("audit")) target = SidebarSelection::audit();
    else if (page == QLatin1String("settings")) target = SidebarSelection::settings();
    else return false;
    // Compared before the move below empties target. False therefore means a wrong store, an
    // unknown page or a page already selected.
    if (dashboard->selection() == target) return false;
    dashboard->setSelection(std::move(target));
    return true;
}

bool Navigation::selectFlow(QObject* store, const QString& flowID) const {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    // Only an empty ID is refused. Whether the workflow exists is not checked here; rootPageFor()
    // falls back to home when its summary is absent.
    if (!dashboard || flowID.isEmpty()) return false;
    SidebarSelection target = SidebarSelection::flow(flowID.toStdString());
    if (dashboard->selection() == target) return false;
    dashboard->setSelection(std::move(target));
    return true;
}

}  // namespace vantrel
