/*
 * Gives QML access to the plain C++ rules for step titles, kinds, states and banner tones. Each
 * method converts its QString to UTF-8, calls the rule and converts the answer back, and it keeps
 * no state between calls. Unknown kind and state names get a fallback here, so the views receive a
 * usable word or token.
 */
#include "app/screens/LiveStepRules.h"

#include "app/design/InfoBannerTone.h"
#include "app/design/StepKindPalette.h"
#include "app/screens/LiveStepText.h"
#include "dashboard/presentation/PresentationMaps.h"

namespace vantrel {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

StepAccent accentOf(const QString& accent) {
    return stepAccentFromText(accent.toStdString()).value_or(StepAccent::deterministic);
}

}  // namespace

// The vantrel:: prefix is needed: inside the class the bare name finds this method, not the free
// function. "07. Search mail" comes back as "7".
QString LiveStepRules::stepIndex(const QString& title) const { return qText(vantrel::stepIndex(title.toStdString())); }

QString LiveStepRules::strippedTitle(const QString& title) const {
    return qText(vantrel::strippedTitle(title.toStdString()));
}

QString LiveStepRules::durationLabel(const QString& detail) const {
    return qText(vantrel::durationLabel(detail.toStdString()));
}

QString LiveStepRules::kindWord(const QString& accent) const { return qText(stepKindWord(accentOf(accent))); }

QString LiveStepRules::kindColorToken(const QString& accent) const {
    return qText(stepKindColorToken(accentOf(accent)));
}

QString LiveStepRules::stateColorToken(const QString& state) const {
    return qText(stepStateColorToken(liveStepStateFromText(state.toStdString()).value_or(LiveStepState::Case::pending)));
}

QVariantMap LiveStepRules::infoBannerTone(const QVariant& accent) const {
    // Only a text can name a tone; a colour value is always a colour of its own.
    const InfoBannerTone tone = accent.typeId() == QMetaType::QString ? vantrel::infoBannerTone(accent.toString().toStdString())
                                                                      : vantrel::infoBannerTone({});
    // A tone without a token of its own yields an empty string, never undefined.
    return {{"word", qText(tone.word)}, {"colorToken", tone.colorToken ? qText(*tone.colorToken) : QString()}};
}

}  // namespace vantrel
