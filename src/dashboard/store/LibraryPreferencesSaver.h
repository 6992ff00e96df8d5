#pragma once

#include <QObject>
#include <QString>

#include "dashboard/store/SerialDocumentWriter.h"
#include "environment/FlowLibraryPreferences.h"
#include "environment/FlowLibraryPreferencesStore.h"

namespace vantrel {

// Saves the workflow-library preferences after every edit without holding up the GUI thread:
// one write at a time on a worker, the last edited document always the one that stays on disk.
// Lives on the GUI thread; saveFailed arrives there.
class LibraryPreferencesSaver : public QObject {
    Q_OBJECT

public:
    using Write = SerialDocumentWriter<FlowLibraryPreferencesDocument>::Write;

    // Saves through the store, which must outlive the saver.
    explicit LibraryPreferencesSaver(FlowLibraryPreferencesStore& store, QObject* parent = nullptr);
    explicit LibraryPreferencesSaver(Write write, QObject* parent = nullptr);

    // Copies the document and returns at once.
    void save(const FlowLibraryPreferencesDocument& document);
    // Blocks until every requested save has ended (before a reset removes the data folder).
    void waitUntilIdle();

signals:
    // The error's text, once per failed write.
    void saveFailed(const QString& message);

private:
    SerialDocumentWriter<FlowLibraryPreferencesDocument> writer_;
};

}  // namespace vantrel
