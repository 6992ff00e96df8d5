/*
 * Connects the settings screens in QML to the settings rules and to the client profile in the
 * store. Display calls rebuild the rule structs from variant maps, filling just the fields the
 * rules read, and turn the answers into strings, lists or maps. Routing reads take the profile
 * from the store passed in, while writes hand the store an edit that changes the profile it is
 * given. A missing store gives an empty string on reads and false on writes. Map keys are plain
 * strings that must match what the screens publish, as a mismatch raises no error.
 */
#include "app/screens/FlowSettingsRulesSupport.h"

#include <functional>
#include <string>
#include <vector>

#include <QStringList>

#include "app/screens/FlowSettingsRules.h"
#include "app/shell/DesktopServices.h"
#include "dashboard/store/DashboardStore.h"
#include "runtime/WorkflowFolderAccessScope.h"

namespace vantrel {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// A missing key gives an empty string, the same as a key that holds empty text. Use optionalTextOf
// where the two must differ.
std::string textOf(const QVariantMap& map, const char* key) {
    return map.value(QLatin1String(key)).toString().toStdString();
}

// A text field the screens publish as null when the record has none.
std::optional<std::string> optionalTextOf(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    // A missing key gives an invalid variant and a published null gives a null one; both mean
    // absent. Empty text sent by a screen remains a value, which matters to rules that test
    // presence, such as scheduleStatus.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return value.toString().toStdString();
}

std::vector<std::string> textsOf(const QVariantMap& map, const char* key) {
    std::vector<std::string> texts;
    // A missing key yields an empty vector, which the basics rows show as "None" and the step
    // cards leave out.
    for (const QString& entry : map.value(QLatin1String(key)).toStringList()) texts.push_back(entry.toStdString());
    return texts;
}

QVariantList pairList(const std::vector<FlowSettingsRules::LabeledText>& pairs) {
    QVariantList list;
    // Each row is a list of two strings, label first and value second, so its reader depends on
    // that order. The step cards use named keys instead.
    for (const auto& [label, value] : pairs) list.append(QVariant(QStringList{text(label), text(value)}));
    return list;
}

std::string textOf(const QVariant& value) { return value.toString().toStdString(); }

// The LLM steps and requirements of a summary map, as far as the routing reads them.
std::vector<FlowLLMStepPresentation> llmStepsOf(const QVariantMap& flow) {
    // The order of the published list is kept because the workflow's default falls back to the
    // role of the first step.
    std::vector<FlowLLMStepPresentation> steps;
    for (const QVariant& entry : flow.value(QStringLiteral("llmSteps")).toList()) {
        const QVariantMap map = entry.toMap();
        FlowLLMStepPresentation step;
        step.id = textOf(map, "id");
        step.workflowID = textOf(map, "workflowID");
        step.stepID = textOf(map, "stepID");
        step.role = textOf(map, "role");
        steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<FlowLLMRequirementPresentation> llmRequirementsOf(const QVariantMap& flow) {
    std::vector<FlowLLMRequirementPresentation> requirements;
    for (const QVariant& entry : flow.value(QStringLiteral("llmRequirements")).toList()) {
        FlowLLMRequirementPresentation requirement;
        // The routing looks up a requirement by its id, so nothing else is filled in. Order
        // matters here too, since the first one is used.
        requirement.id = textOf(entry.toMap(), "id");
        requirements.push_back(std::move(requirement));
    }
    return requirements;
}

}  // namespace

QVariantList FlowSettingsRulesSupport::basicsRows(const QVariantMap& flow) const {
    // Fields not set here keep their defaults. If the basics rows start reading another field, it
    // must also be filled here, or its default would be shown.
    FlowSummary summary;
    summary.id = textOf(flow, "id");
    summary.name = textOf(flow, "name");
    summary.version = textOf(flow, "version");
    summary.status.label = textOf(flow, "statusLabel");
    summary.sourceLabel = textOf(flow, "sourceLabel");
    summary.author = optionalTextOf(flow, "author");
    summary.requiredRuntimes = textsOf(flow, "requiredRuntimes");
    // A missing key reads as false, and a missing step count as 0, so an incomplete map says "Not
    // required".
    summary.requiresNetwork = flow.value("requiresNetwork").toBool();
    summary.networkStepCount = flow.value("networkStepCount").toLongLong();
    summary.permissions = textsOf(flow, "permissions");
    return pairList(FlowSettingsRules::basicsRows(summary));
}

QString FlowSettingsRulesSupport::scheduleStatus(const QVariantMap& schedule) const {
    FlowSchedulePresentation presentation;
    presentation.cronExpression = textOf(schedule, "cronExpression");
    // Kept optional because presence alone decides the status: an empty inherited expression says
    // "Using bundle default", a null one says "Not set".
    presentation.inheritedCronExpression = optionalTextOf(schedule, "inheritedCronExpression");
    presentation.validationMessage = optionalTextOf(schedule, "validationMessage");
    return text(FlowSettingsRules::scheduleStatus(presentation));
}

QVariantList FlowSettingsRulesSupport::stepMetaCards(const QVariantMap& step) const {
    StepPresentation presentation;
    presentation.type = textOf(step, "type");
    presentation.role = textOf(step, "role");
    presentation.capabilities = textsOf(step, "capabilities");
    presentation.onError = optionalTextOf(step, "onError");
    const QVariant minutes = step.value("replacesManualMinutes");
    // Converting without the test would turn an absent value into 0 and show a "0 min" card for
    // steps that have no manual time.
    if (minutes.isValid() && !minutes.isNull()) presentation.replacesManualMinutes = minutes.toLongLong();
    QVariantList cards;
    for (const auto& [label, value] : FlowSettingsRules::stepMetaCards(presentation)) {
        cards.append(QVariantMap{{"label", text(label)}, {"value", text(value)}});
    }
    return cards;
}

QString FlowSettingsRulesSupport::itemCountText(int count) const {
    // Negative counts are set to 0 before the cast, since -1 as an unsigned size would become a
    // huge item count. They read as "None".
    return text(FlowSettingsRules::itemCountText(count < 0 ? 0 : static_cast<std::size_t>(count)));
}

QString FlowSettingsRulesSupport::emptySectionText(const QString& title) const {
    return text(FlowSettingsRules::emptySectionText(title.toStdString()));
}

QString FlowSettingsRulesSupport::folderPickerStart(const QString& path) const { return expandHomeFolder(path); }

QString FlowSettingsRulesSupport::folderBookmark(const QString& path) const {
    // An empty path means no folder was chosen, so it gives an empty bookmark and bookmarkText is
    // not asked.
    if (path.isEmpty()) return {};
    return text(bookmarkText(std::filesystem::path(path.toStdString())));
}

QString FlowSettingsRulesSupport::workflowDefaultMarker() const {
    return text(std::string(FlowSettingsRules::workflowDefaultMarker));
}

QVariantList FlowSettingsRulesSupport::hostedOptions() const {
    QVariantList options;
    for (const auto& option : FlowSettingsRules::hostedModelOptions()) {
        // These key names are what the picker reads; "value" is the route it later passes to
        // setStepRoute or setWorkflowDefault.
        options.append(QVariantMap{{"displayName", text(option.displayName)},
                                   {"subtitle", text(option.subtitle)},
                                   {"value", text(option.value)}});
    }
    return options;
}

// Gathers what a provider card needs from one reading of the state, so its parts agree with each
// other. For the local provider, connected with 0 models, the label is "Connected", there is no
// hint, the card is not available and the empty list text suggests pulling a model.
QVariantMap FlowSettingsRulesSupport::providerSection(const QString& provider, const OllamaConnectionStatus& status,
                                                      int installedModelCount) const {
    using FlowSettingsRules::ModelProvider;
    // Any name other than "hosted" counts as local, including an empty or misspelled one.
    const ModelProvider kind = provider == QLatin1String("hosted") ? ModelProvider::hosted : ModelProvider::local;
    const auto state = status.state();
    const auto hint = FlowSettingsRules::connectionHint(kind, state);
    const bool checking = state == OllamaConnectionStatus::State::checking;
    return {{"label", text(FlowSettingsRules::connectionStatusLabel(state))},
            {"hint", hint ? QVariant(text(*hint)) : QVariant()},
            {"available", FlowSettingsRules::isProviderAvailable(kind, state, installedModelCount > 0)},
            {"checking", checking},
            {"buttonLabel", checking ? QStringLiteral("Checking\u2026") : QStringLiteral("Verify connection")},
            {"emptyListText", text(FlowSettingsRules::emptyLocalModelsText(state))}};
}

QString FlowSettingsRulesSupport::defaultRowSubtitle(const QVariant& defaultProvider) const {
    std::optional<std::string> provider;
    // An undefined or null provider must stay absent; as empty text it would give the subtitle a
    // separator with nothing after it.
    if (defaultProvider.isValid() && !defaultProvider.isNull()) provider = textOf(defaultProvider);
    return text(FlowSettingsRules::defaultRowSubtitle(provider));
}

QString FlowSettingsRulesSupport::localModelRoute(const QString& model) const {
    return text(FlowSettingsRules::localModelRoute(model.toStdString()));
}

QString FlowSettingsRulesSupport::workflowDefaultProvider(QObject* store, const QVariantMap& flow) const {
    // The cast gives null both for a null pointer and for an object of another type, so either one
    // ends in the empty answer.
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (!dashboard) return {};
    return text(FlowSettingsRules::workflowDefaultProvider(dashboard->clientProfile().clientProfile.llmRouting,
                                                           textOf(flow, "id"), llmStepsOf(flow),
                                                           llmRequirementsOf(flow)));
}

QString FlowSettingsRulesSupport::stepRoute(QObject* store, const QString& workflowID, const QString& stepID) const {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    // Without a store the answer is empty, not the marker, so a picker cannot take it for a step
    // on the workflow default.
    if (!dashboard) return {};
    return text(FlowSettingsRules::stepRoute(dashboard->clientProfile().clientProfile.llmRouting,
                                             workflowID.toStdString(), stepID.toStdString()));
}

bool FlowSettingsRulesSupport::setStepRoute(QObject* store, const QString& workflowID, const QString& stepID,
                                            const QString& written) const {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (!dashboard) return false;
    // The new routing is computed from the profile handed to the edit, not from one read earlier,
    // so other changes in that profile are kept. The lambda captures the arguments by reference
    // and must therefore run before this call returns.
    return dashboard->editClientProfile([&](ClientProfile& profile) {
        profile.llmRouting = FlowSettingsRules::withStepRoute(profile.llmRouting, workflowID.toStdString(),
                                                              stepID.toStdString(), written.toStdString());
    });
}

bool FlowSettingsRulesSupport::setWorkflowDefault(QObject* store, const QString& workflowID,
                                                  const QString& written) const {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (!dashboard) return false;
    // The text goes in as written, with no special meaning for the marker. As in setStepRoute, the
    // result is whatever the store reports for the edit.
    return dashboard->editClientProfile([&](ClientProfile& profile) {
        profile.llmRouting = FlowSettingsRules::withWorkflowDefault(profile.llmRouting, workflowID.toStdString(),
                                                                    written.toStdString());
    });
}

bool FlowSettingsRulesSupport::showsReceiptsCards(const QString& flowID) const {
    return FlowSettingsRules::showsReceiptsCards(flowID.toStdString());
}

// Picks an edit by field name and then applies it in one place, so a new text field needs just one
// more branch. False comes back for a missing store, an unknown field or an unreadable budget, and
// otherwise the store's own answer is passed on.
bool FlowSettingsRulesSupport::setProfileText(QObject* store, const QString& field, const QString& typed) const {
    auto* dashboard = qobject_cast<DashboardStore*>(store);
    if (!dashboard) return false;
    // Declared outside the branches because the edits capture it by reference and run after their
    // branch has ended.
    const std::string value = typed.toStdString();
    std::function<void(ClientProfile&)> edit;
    if (field == QLatin1String("clientName")) {
        edit = [&](ClientProfile& profile) { profile.clientName = value; };
    } else if (field == QLatin1String("folderNameTemplate")) {
        edit = [&](ClientProfile& profile) { profile.paths.folderNameTemplate = value; };
    } else if (field == QLatin1String("gmailAccount")) {
        edit = [&](ClientProfile& profile) { profile.gmail.account = value; };
    } else if (field == QLatin1String("gmailSearchQuery")) {
        edit = [&](ClientProfile& profile) { profile.gmail.searchQuery = value; };
    } else if (field == QLatin1String("targetYearMonth")) {
        // A blank entry clears the stored month, since the rule then returns an empty optional.
        edit = [&](ClientProfile& profile) { profile.gmail.targetYearMonth = FlowSettingsRules::targetYearMonth(value); };
    } else if (field == QLatin1String("monthlyLLMBudget")) {
        // Unreadable text keeps the budget as it was.
        const auto budget = FlowSettingsRules::parseMonthlyBudget(value);
        if (!budget) return false;
        // The amount is captured by value because budget ends with this branch, while the edit
        // runs after it; a reference would dangle.
        edit = [amount = *budget](ClientProfile& profile) { profile.monthlyLLMBudgetUSD = amount; };
    } else {
        // An unknown field name ends here, before the store is asked to edit anything.
        return false;
    }
    return dashboard->editClientProfile(edit);
}

QString FlowSettingsRulesSupport::googleStatusText(bool isConnected, const QString& connectedEmail) const {
    return text(FlowSettingsRules::googleStatusText(isConnected, connectedEmail.toStdString()));
}

QString FlowSettingsRulesSupport::tokenStatus(const QString& token) const {
    return text(FlowSettingsRules::tokenStatus(token.toStdString()));
}

}  // namespace vantrel
