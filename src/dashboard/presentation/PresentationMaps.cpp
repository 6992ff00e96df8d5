/*
 * Converts presentation and run records into Qt variant maps and lists, and reads a folder setting
 * back from such a map. Each record type has one function that builds its map, and the list
 * functions run that same function over a vector, so a single record and a list entry have the
 * same shape. Nested records become nested lists inside the map. Enumerations cross as text
 * through toText, with a matching parser for steps' accents and live states. Nothing is kept
 * between calls.
 */
#include "dashboard/presentation/PresentationMaps.h"

#include <QStringList>

#include "dashboard/presentation/QtText.h"

namespace vantrel {

namespace {

// A missing key gives an invalid QVariant, whose text is empty, so the caller gets "" and needs no
// check of its own.
std::string textOf(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString().toStdString(); }

// Keeps the order of the records. The map function is passed by its bare name, so it must not gain
// an overload in this namespace: MakeMap could then no longer be deduced.
template <class Record, class MakeMap>
QVariantList listOf(const std::vector<Record>& records, MakeMap makeMap) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(records.size()));
    for (const Record& record : records) list.append(makeMap(record));
    return list;
}

}  // namespace

std::string_view toText(StepAccent accent) noexcept {
    switch (accent) {
    case StepAccent::deterministic: return "deterministic";
    case StepAccent::llm: return "llm";
    case StepAccent::human: return "human";
    }
    // Reached only by a value outside the enumerators, which the switch does not catch.
    return "deterministic";
}

// Compares against toText instead of repeating the names, so both directions agree. The match is
// exact: "llm" is found, "LLM" gives nullopt. A new enumerator must be added to this list as well
// as to the switch, or its text will not be read back.
std::optional<StepAccent> stepAccentFromText(std::string_view text) noexcept {
    for (StepAccent accent : {StepAccent::deterministic, StepAccent::llm, StepAccent::human}) {
        if (text == toText(accent)) return accent;
    }
    return std::nullopt;
}

std::string_view toText(LiveStepState::Case state) noexcept {
    switch (state) {
    case LiveStepState::Case::running: return "running";
    case LiveStepState::Case::done: return "done";
    case LiveStepState::Case::waiting: return "waiting";
    case LiveStepState::Case::pending: return "pending";
    }
    // As with the accents, a value outside the enumerators gets a fallback text; here it is the
    // state of a step not yet begun.
    return "pending";
}

// The same inverse lookup as for accents, with the same duty to extend the list when a state is
// added.
std::optional<LiveStepState::Case> liveStepStateFromText(std::string_view text) noexcept {
    using Case = LiveStepState::Case;
    for (Case state : {Case::running, Case::done, Case::waiting, Case::pending}) {
        if (text == toText(state)) return state;
    }
    return std::nullopt;
}

// The texts of toText are wrapped in std::string because qtText takes a std::string, to which a
// string_view does not convert by itself. Progress is masked by the state: a done step that still
// holds 0.4 gives 0.0.
QVariantMap liveStepMap(const LiveStep& step) {
    const bool running = step.state.kind == LiveStepState::Case::running;
    return {
        {"id", qtText(step.id)},
        {"title", qtText(step.title)},
        {"detail", qtText(step.detail)},
        {"accent", qtText(std::string(toText(step.accent)))},
        {"state", qtText(std::string(toText(step.state.kind)))},
        {"progress", running ? step.state.progress : 0.0},
    };
}

QVariantList liveStepList(const std::vector<LiveStep>& steps) { return listOf(steps, liveStepMap); }

QVariantMap keyValueMap(const StepKeyValuePresentation& item) {
    return {{"id", qtText(item.id)}, {"key", qtText(item.key)}, {"value", qtText(item.value)}};
}

QVariantList keyValueList(const std::vector<StepKeyValuePresentation>& items) { return listOf(items, keyValueMap); }

// Capabilities and outputs are collected first because the map is built in one initializer. Each
// output carries its schema as a nested list of key and value maps, so an output without a schema
// has an empty list there, not a missing key.
QVariantMap stepPresentationMap(const StepPresentation& step) {
    QStringList capabilities;
    for (const std::string& capability : step.capabilities) capabilities.append(qtText(capability));
    QVariantList outputs;
    for (const StepOutputPresentation& output : step.outputItems) {
        outputs.append(QVariantMap{{"id", qtText(output.id)},
                                   {"name", qtText(output.name)},
                                   {"type", qtText(output.type)},
                                   {"schema", keyValueList(output.schema)}});
    }
    // The optional fields keep their keys and hold an invalid QVariant when empty, so a reader can
    // tell no value from an empty text or from 0 minutes. fromValue<qint64> fixes the stored
    // number type whatever integer type the record uses.
    return {
        {"id", qtText(step.id)},
        {"title", qtText(step.title)},
        {"role", qtText(step.role)},
        {"accent", qtText(std::string(toText(step.accent)))},
        {"type", qtText(step.type)},
        {"requiresNetwork", step.requiresNetwork},
        {"actionItems", keyValueList(step.actionItems)},
        {"inputItems", keyValueList(step.inputItems)},
        {"configItems", keyValueList(step.configItems)},
        {"outputItems", outputs},
        {"capabilities", capabilities},
        {"onError", step.onError ? QVariant(qtText(*step.onError)) : QVariant()},
        {"replacesManualMinutes",
         step.replacesManualMinutes ? QVariant::fromValue<qint64>(*step.replacesManualMinutes) : QVariant()},
    };
}

QVariantList stepPresentationList(const std::vector<StepPresentation>& steps) {
    return listOf(steps, stepPresentationMap);
}

// The keys here are the ones folderSettingFromMap reads; rename one in both places, or the field
// is lost on the way back.
QVariantMap folderSettingMap(const WorkflowFolderSettingPresentation& setting) {
    QStringList extensions;
    for (const std::string& extension : setting.allowedExtensions) extensions.append(qtText(extension));
    return {
        {"id", qtText(setting.id)},
        {"workflowID", qtText(setting.workflowID)},
        {"stepID", qtText(setting.stepID)},
        {"title", qtText(setting.title)},
        {"kind", qtText(std::string(toText(setting.kind)))},
        {"settingKey", qtText(setting.settingKey)},
        {"environmentKey", qtText(setting.environmentKey)},
        {"path", qtText(setting.path)},
        {"defaultPath", qtText(setting.defaultPath)},
        {"usesManagedDefault", setting.usesManagedDefault},
        {"status", qtText(setting.status)},
        {"allowedExtensions", extensions},
    };
}

QVariantList folderSettingList(const std::vector<WorkflowFolderSettingPresentation>& settings) {
    return listOf(settings, folderSettingMap);
}

// An inherited expression that is empty and one that is absent stay distinct: the first is an
// empty string, the second an invalid QVariant.
QVariantMap schedulePresentationMap(const FlowSchedulePresentation& schedule) {
    return {
        {"isEnabled", schedule.isEnabled},
        {"cronExpression", qtText(schedule.cronExpression)},
        {"inheritedCronExpression",
         schedule.inheritedCronExpression ? QVariant(qtText(*schedule.inheritedCronExpression)) : QVariant()},
        {"nextRun", qtText(schedule.nextRun)},
        {"description", qtText(schedule.description)},
        {"validationMessage", schedule.validationMessage ? QVariant(qtText(*schedule.validationMessage)) : QVariant()},
    };
}

QVariantList stepTimingList(const std::vector<AuditStepTiming>& timings) {
    return listOf(timings, [](const AuditStepTiming& timing) {
        return QVariantMap{
            {"stepID", qtText(timing.stepID)},
            {"title", qtText(timing.title)},
            {"durationSeconds", timing.durationSeconds},
        };
    });
}

QVariantMap runRecordMap(const RunRecord& run) {
    QVariantMap map{
        {"id", qtText(run.id.text())},
        {"timestamp", qtText(run.timestamp)},
        {"status", qtText(run.status)},
        {"trigger", qtText(run.trigger)},
        {"outputSummary", qtText(run.outputSummary)},
        {"minutesSaved", QVariant::fromValue<qint64>(run.minutesSaved)},
        {"llmCost", qtText(run.llmCost)},
        {"duration", qtText(run.duration)},
        {"stepTimings", stepTimingList(run.stepTimings)},
    };
    // Added afterwards because the key itself is left out when there is no folder, unlike onError
    // in a step's map, whose key stays.
    if (run.outputFolder) map.insert("outputFolder", qtText(*run.outputFolder));
    return map;
}

QVariantList runRecordList(const std::vector<RunRecord>& runs) { return listOf(runs, runRecordMap); }

// Starts from a default setting and overwrites it field by field. Text fields are assigned in any
// case, so a missing one ends up empty.
WorkflowFolderSettingPresentation folderSettingFromMap(const QVariantMap& map) {
    WorkflowFolderSettingPresentation setting;
    setting.id = textOf(map, "id");
    setting.workflowID = textOf(map, "workflowID");
    setting.stepID = textOf(map, "stepID");
    setting.title = textOf(map, "title");
    // An unknown or missing kind leaves the default kind in place.
    if (auto kind = workflowFolderKindFromText(textOf(map, "kind"))) setting.kind = *kind;
    setting.settingKey = textOf(map, "settingKey");
    setting.environmentKey = textOf(map, "environmentKey");
    setting.path = textOf(map, "path");
    setting.defaultPath = textOf(map, "defaultPath");
    // The contains check matters: a missing key would read as false and replace the field's own
    // default.
    if (map.contains("usesManagedDefault")) setting.usesManagedDefault = map.value("usesManagedDefault").toBool();
    setting.status = textOf(map, "status");
    // A missing key gives an empty list, so no extension is added.
    for (const QString& extension : map.value("allowedExtensions").toStringList()) {
        setting.allowedExtensions.push_back(extension.toStdString());
    }
    return setting;
}

}  // namespace vantrel
