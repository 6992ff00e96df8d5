/*
 * Reads typed values out of parsed JSON and reports a value that does not fit as a DecodingError
 * carrying its path. The keyed readers look the member up first and test its JSON type before
 * converting it, so the library's own loose number conversions never decide a result. Paths grow
 * through keyPath and indexPath as decoding descends, which lets a nested failure name its place
 * from the root. The keyed readers do not test their container, so requireObject belongs before
 * them. No state is kept between calls.
 */
#include "runtime/StrictJSON.h"

#include <cmath>

namespace vantrel::StrictJSON {

using nlohmann::json;

namespace {

const char* kindName(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "an object";
        case json::value_t::array: return "an array";
        case json::value_t::string: return "a string";
        case json::value_t::boolean: return "a boolean";
        // Signed, unsigned and floating-point values all end here, since a message need not tell
        // them apart.
        default: return "a number";
    }
}

[[noreturn]] void throwMismatch(const std::string& path, const char* expected, const json& found) {
    throw DecodingError(DecodingError::Kind::TypeMismatch, path,
                        std::string("Expected ") + expected + " but found " + kindName(found));
}

// The reference points into `object`, which must outlive it. A null member is returned like any
// other value and then fails the caller's type test.
const json& requiredMember(const json& object, std::string_view key, const std::string& path) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw DecodingError(DecodingError::Kind::KeyNotFound, keyPath(path, key),
                            "No value for key \"" + std::string(key) + "\"");
    }
    return *found;
}

}  // namespace

// "[2]" and "attachment_id" give "[2].attachment_id"; an empty base gives the bare key, without a
// leading dot.
std::string keyPath(const std::string& base, std::string_view key) {
    return base.empty() ? std::string(key) : base + "." + std::string(key);
}

std::string indexPath(const std::string& base, std::size_t index) {
    return base + "[" + std::to_string(index) + "]";
}

void requireObject(const json& value, const std::string& path) {
    if (!value.is_object()) throwMismatch(path, "an object", value);
}

std::string requiredText(const json& object, std::string_view key, const std::string& path) {
    const json& value = requiredMember(object, key, path);
    if (!value.is_string()) throwMismatch(keyPath(path, key), "a string", value);
    return value.get<std::string>();
}

std::optional<std::string> optionalText(const json& object, std::string_view key, const std::string& path) {
    auto found = object.find(key);
    // Null is tested before the type, otherwise an explicit null would fail as a mistyped string.
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throwMismatch(keyPath(path, key), "a string", *found);
    return found->get<std::string>();
}

bool requiredBool(const json& object, std::string_view key, const std::string& path) {
    const json& value = requiredMember(object, key, path);
    if (!value.is_boolean()) throwMismatch(keyPath(path, key), "a boolean", value);
    return value.get<bool>();
}

std::int64_t requiredInt64(const json& object, std::string_view key, const std::string& path) {
    const json& value = requiredMember(object, key, path);
    const std::string where = keyPath(path, key);
    // Unsigned must come first: is_number_integer() is also true for unsigned values, and reading
    // 9223372036854775808 as signed would wrap to a negative number.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            throw DecodingError(DecodingError::Kind::DataCorrupted, where, "Number does not fit in a 64-bit integer");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 is exactly representable; every double below it and at or above -2^63 converts.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
        throw DecodingError(DecodingError::Kind::DataCorrupted, where, "Number is not a 64-bit integer");
    }
    // Only values that are not numbers get here, so "3" is a TypeMismatch while 3.5 was already
    // DataCorrupted above.
    throwMismatch(where, "an integer", value);
}

std::vector<std::string> requiredTextArray(const json& object, std::string_view key, const std::string& path) {
    const json& value = requiredMember(object, key, path);
    // `where` already includes the index, so a number in second place under "tags" is reported at
    // "tags[1]".
    return decodeArray(value, keyPath(path, key), [](const json& element, const std::string& where) {
        if (!element.is_string()) throwMismatch(where, "a string", element);
        return element.get<std::string>();
    });
}

}  // namespace vantrel::StrictJSON
