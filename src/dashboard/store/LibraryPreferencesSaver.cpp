/*
 * Passes each edited document to a serial writer and turns the writer's error text into the
 * saveFailed signal.
 */
#include "dashboard/store/LibraryPreferencesSaver.h"

#include <utility>

namespace vantrel {

// Delegates to the constructor below; the lambda refers to the store without owning it.
LibraryPreferencesSaver::LibraryPreferencesSaver(FlowLibraryPreferencesStore& store, QObject* parent)
    : LibraryPreferencesSaver([&store](const FlowLibraryPreferencesDocument& document) { store.save(document); },
                              parent) {}

// The saver is also handed to the writer, whose failure callback emits through it.
LibraryPreferencesSaver::LibraryPreferencesSaver(Write write, QObject* parent)
    : QObject(parent),
      writer_(std::move(write), this,
              [this](const std::string& message) { emit saveFailed(QString::fromStdString(message)); }) {}

void LibraryPreferencesSaver::save(const FlowLibraryPreferencesDocument& document) { writer_.request(document); }

void LibraryPreferencesSaver::waitUntilIdle() { writer_.waitUntilIdle(); }

}  // namespace vantrel
