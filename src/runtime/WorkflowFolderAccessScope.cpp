#include "runtime/WorkflowFolderAccessScope.h"

#include <openssl/evp.h>

#include <limits>
#include <optional>
#include <system_error>

namespace vantrel {

namespace {

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict standard Base64: whole quads, alphabet characters only, "=" padding only at the end.
// OpenSSL's decoder is lenient about white space and padding, so the text is checked first.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Character(text[i])) return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

}  // namespace

std::shared_ptr<const WorkflowFolderAccessScope> WorkflowFolderAccessScope::make(std::string_view bookmarkString) {
    const auto bytes = decodeBase64(bookmarkString);
    // A NUL would cut the path short at the system call: such a bookmark names nothing.
    if (!bytes || bytes->find('\0') != std::string::npos) return nullptr;
    std::filesystem::path url(*bytes);
    if (!url.is_absolute()) return nullptr;
    std::error_code error;
    if (!std::filesystem::exists(url, error)) return nullptr;
    return std::shared_ptr<const WorkflowFolderAccessScope>(new WorkflowFolderAccessScope(std::move(url), true));
}

std::string bookmarkText(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

}  // namespace vantrel
