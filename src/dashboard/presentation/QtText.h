#pragma once

#include <optional>
#include <string>

#include "core/base/SharedText.h"

#include <QString>
#include <QVariant>

namespace vantrel {

// The records' UTF-8 text as the screens read it.
inline QString qtText(const std::string& value) { return QString::fromStdString(value); }

// Absent text stays absent: an invalid QVariant, which QML sees as `undefined`.
inline QVariant qtOptionalText(const std::optional<std::string>& value) {
    return value ? QVariant(qtText(*value)) : QVariant();
}
inline QVariant qtOptionalText(const SharedText& value) { return value ? QVariant(qtText(*value)) : QVariant(); }

}  // namespace vantrel
