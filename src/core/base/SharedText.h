#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vantrel {

// An optional text that never changes once made, so copies share one buffer. Mail bodies ride on
// every attachment row of their message; with this a run keeps one copy of each body however
// many rows, proposals and lists refer to it. Reads like std::optional<std::string>.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::nullopt_t) {}
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}
    SharedText(std::optional<std::string> text) {
        if (text) text_ = std::make_shared<const std::string>(std::move(*text));
    }

    bool has_value() const noexcept { return text_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const std::string& operator*() const noexcept { return *text_; }
    const std::string* operator->() const noexcept { return text_.get(); }
    const std::string& value() const {
        if (!text_) throw std::bad_optional_access();
        return *text_;
    }
    std::string value_or(std::string fallback) const { return text_ ? *text_ : std::move(fallback); }
    std::optional<std::string> optional() const { return text_ ? std::optional<std::string>(*text_) : std::nullopt; }

    // Whether both refer to the very same buffer (not merely equal texts).
    bool sharesStorageWith(const SharedText& other) const noexcept { return text_ && text_ == other.text_; }

    // Equal when both are absent or both hold equal texts.
    friend bool operator==(const SharedText& lhs, const SharedText& rhs) {
        if (lhs.text_ == rhs.text_) return true;
        return lhs.text_ && rhs.text_ && *lhs.text_ == *rhs.text_;
    }

private:
    friend class SharedTextPool;
    friend class WorkflowValue;
    explicit SharedText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

    std::shared_ptr<const std::string> text_;
};

// Hands out one SharedText per distinct text: equal texts given to one pool come back sharing a
// buffer, and a text already held is not copied again. Meant to live for one piece of work (one
// step, one table of proposals); not thread-safe.
class SharedTextPool {
public:
    SharedText intern(std::string_view text) {
        if (const auto found = texts_.find(text); found != texts_.end()) return SharedText(found->second);
        auto stored = std::make_shared<const std::string>(text);
        texts_.emplace(std::string_view(*stored), stored);
        return SharedText(std::move(stored));
    }
    SharedText intern(const SharedText& text) {
        if (!text) return text;
        if (const auto found = texts_.find(std::string_view(*text)); found != texts_.end()) {
            return SharedText(found->second);
        }
        texts_.emplace(std::string_view(*text), text.text_);
        return text;
    }

private:
    std::unordered_map<std::string_view, std::shared_ptr<const std::string>> texts_;
};

}  // namespace vantrel
