/*
 * Decides what the run page shows for a stage, a step and an output folder. The free functions
 * hold the rules on C++ types, while the RunPageRules methods translate QML values for them.
 * Stages and steps pass through stageOf and stepOf first, and a missing answer turns into
 * undefined or an empty string for QML.
 */
#include "app/screens/RunPageRules.h"

#include "dashboard/presentation/PresentationMaps.h"
#include "runtime/LiveStepGate.h"

namespace vantrel {

namespace {

std::optional<RunStage> stageOf(const QVariant& stage) {
    bool ok = false;
    const int value = stage.toInt(&ok);
    // The range check precedes the cast and relies on running being the lowest stage value and
    // complete the highest; a stage added outside those bounds would be rejected here.
    if (!ok || value < static_cast<int>(RunStage::running) || value > static_cast<int>(RunStage::complete))
        return std::nullopt;
    return static_cast<RunStage>(value);
}

// A step map as the store publishes it; unknown kinds read as the plainest ones.
LiveStep stepOf(const QVariantMap& map) {
    // Only the id, accent and state are read from the map, and the other fields keep their
    // defaults. A gate rule that needs another field must have it copied here too.
    LiveStep step;
    step.id = map.value("id").toString().toStdString();
    step.accent = stepAccentFromText(map.value("accent").toString().toStdString()).value_or(StepAccent::deterministic);
    step.state.kind =
        liveStepStateFromText(map.value("state").toString().toStdString()).value_or(LiveStepState::Case::pending);
    return step;
}

}  // namespace

std::optional<std::string> rowActionLabel(RunStage stage, const LiveStep& step) {
    if (stage != RunStage::running) return std::nullopt;
    if (!isWaitingApprovalGate(step)) return std::nullopt;
    return std::string("Go to approval");
}

std::optional<QString> usableOutputFolder(const QVariant& outputFolder) {
    if (!outputFolder.isValid() || outputFolder.isNull()) return std::nullopt;
    // Trimming comes before the emptiness test, so a folder of blanks alone counts as none, while
    // " /out/may " gives "/out/may".
    const QString trimmed = outputFolder.toString().trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QString approvalCountText(int total) { return QStringLiteral("\u00B7 %1 items").arg(total); }

QString approvalFooterText(int selected, int total, int namesToFix) {
    // With 3 of 5 ticked the line opens "Will approve 3 / 5 items"; the part about names is added
    // only when there are some to fix.
    QString text = QStringLiteral("Will approve %1 / %2 items \u2014 unchecked items are skipped.").arg(selected).arg(total);
    // A ticked row whose name filing would refuse holds the approval back; say how many there are.
    if (namesToFix > 0) text += QStringLiteral(" \u00B7 %1 names to fix").arg(namesToFix);
    return text;
}

QString RunPageRules::stageName(const QVariant& stage) const {
    const std::optional<RunStage> value = stageOf(stage);
    if (!value) return {};
    switch (*value) {
    case RunStage::running: return "running";
    case RunStage::approval: return "approval";
    case RunStage::filing: return "filing";
    case RunStage::failed: return "failed";
    case RunStage::complete: return "complete";
    }
    return {};
}

QVariant RunPageRules::rowActionLabel(const QVariant& stage, const QVariantMap& step) const {
    const std::optional<RunStage> value = stageOf(stage);
    if (!value) return {};
    const std::optional<std::string> label = vantrel::rowActionLabel(*value, stepOf(step));
    // An empty QVariant reaches QML as undefined, which keeps "no label" distinct from an empty
    // text.
    return label ? QVariant(QString::fromStdString(*label)) : QVariant();
}

QString RunPageRules::usableOutputFolder(const QVariant& outputFolder) const {
    return vantrel::usableOutputFolder(outputFolder).value_or(QString());
}

}  // namespace vantrel
