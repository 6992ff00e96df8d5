/*
 * Adapts the run detail texts to QML's types: it converts strings both ways and brings numbers
 * into the range the C++ formatters take. The formatting itself is left to RunDetailPresentation
 * and DisplayFormat.
 */
#include "app/screens/RunDetailRules.h"

#include <cmath>
#include <cstdint>

#include "dashboard/presentation/DisplayFormat.h"
#include "dashboard/presentation/RunDetailPresentation.h"

namespace vantrel {

QVariant RunDetailRules::displayJSON(const QVariant& text) const {
    if (!text.isValid() || text.isNull()) return {};
    const auto shown = RunDetailPresentation::displayJSON(text.toString().toStdString());
    return QString::fromStdString(*shown);
}

QString RunDetailRules::wellText(const QString& text) const { return RunDetailPresentation::wellText(text); }

QString RunDetailRules::helpText(const QString& text) const { return RunDetailPresentation::helpText(text); }

QString RunDetailRules::countSubtitle(int count, const QString& noun) const {
    // A negative count becomes 0 first, since casting -1 to std::size_t would give a huge number.
    return QString::fromStdString(
        RunDetailPresentation::countSubtitle(count < 0 ? 0 : static_cast<std::size_t>(count), noun.toStdString()));
}

QString RunDetailRules::seconds(double duration) const { return QString::fromStdString(DisplayFormat::seconds(duration)); }

QString RunDetailRules::hours(double minutes) const {
    // QML numbers are doubles; the totals they carry are whole minutes.
    const double whole = std::isfinite(minutes) ? std::trunc(minutes) : 0.0;
    // Well inside the 64-bit range, where the conversion back is exact.
    const double limit = 1e18;
    // Converting a double outside the 64-bit range is undefined behaviour, so the clamp must
    // precede the cast.
    const auto clamped = static_cast<std::int64_t>(std::fmax(-limit, std::fmin(limit, whole)));
    return QString::fromStdString(DisplayFormat::hours(clamped));
}

}  // namespace vantrel
