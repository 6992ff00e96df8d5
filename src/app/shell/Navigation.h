#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "dashboard/store/DashboardStoreRecords.h"

namespace vantrel {

// The page of the main window's detail column. It depends on the kind of selection only, so that
// moving from one workflow to another keeps the page and hands it the new subject.
enum class RootPage { home, flows, audit, settings, flowDetail, run };

// The page for a selection: a workflow's page while its summary exists (else home), a run page
// while its session exists (else the flows page); no selection shows home.
RootPage rootPageFor(SidebarSelection::Kind selection, bool hasSelectedFlow, bool hasSelectedRunSession);

// "home", "flows", "audit", "settings", "flowDetail" or "run".
QString rootPageName(RootPage page);

// The main window's navigation rules, for QML.
class Navigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The page name for the store's selection and its computed flow and session (empty maps when
    // absent).
    Q_INVOKABLE QString rootPage(const QString& selectionName, const QVariantMap& selectedFlow,
                                 const QVariantMap& selectedRunSession) const;

    // Shows one of the pages without a subject ("home", "flows", "audit", "settings") unless it is
    // shown already; returns whether the selection changed.
    Q_INVOKABLE bool select(QObject* store, const QString& page) const;
    // Shows the workflow's page unless it is shown already; returns whether the selection changed.
    Q_INVOKABLE bool selectFlow(QObject* store, const QString& flowID) const;
};

}  // namespace vantrel
