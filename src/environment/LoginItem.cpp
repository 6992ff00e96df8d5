/*
 * Keeps the application's start at login as one small desktop entry file: it works out the folder
 * and program path, writes the entry, reads it back to judge where it stands, and removes it.
 * Writing and reading mirror each other: a path goes through quotedValue into the Exec line, and
 * status turns that line back into arguments to compare with the expected program. The file on
 * disk is the state that lasts between calls; the object holds just two paths. The sync functions
 * ask for the status first and then register or unregister, so their outcome rests on how status
 * classes an existing file.
 */
#include "environment/LoginItem.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include <pwd.h>
#include <unistd.h>

#include "core/base/FileSystem.h"
#include "core/base/Text.h"

namespace vantrel {

namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";

bool isTrue(std::string_view value) { return value == "true"; }

// The keys of the [Desktop Entry] group, last occurrence winning; other groups are skipped.
std::vector<std::pair<std::string, std::string>> desktopEntryKeys(const std::string& contents) {
    std::vector<std::pair<std::string, std::string>> keys;
    bool inGroup = false;
    std::size_t begin = 0;
    // A last line without a line break sets end to the size and begin one past it, which ends the
    // loop. A file that ends with a break yields one more, empty line, which is skipped.
    while (begin <= contents.size()) {
        auto end = contents.find('\n', begin);
        if (end == std::string::npos) end = contents.size();
        std::string_view line(contents.data() + begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        begin = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == kGroupHeader;
            continue;
        }
        if (!inGroup) continue;
        // The cut is at the first "=", so a value may hold further ones.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        auto key = line.substr(0, equals);
        auto value = line.substr(equals + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        keys.emplace_back(std::string(key), std::string(value));
    }
    return keys;
}

// An absent key gives no value, while a key with nothing after "=" gives an empty string. The
// value_or defaults in status therefore replace absent keys but not empty ones.
std::optional<std::string> lastValue(const std::vector<std::pair<std::string, std::string>>& keys,
                                     std::string_view key) {
    std::optional<std::string> found;
    for (const auto& [name, value] : keys)
        if (name == key) found = value;
    return found;
}

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    // The C library may reuse the record's storage on the next lookup; returning pw_dir as a path
    // copies it at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

}  // namespace

// The base class is initialised before the members, so the message can still read path before
// path_ takes it over by move.
LoginItemError::LoginItemError(Kind kind, std::string path)
    : std::runtime_error("The application's path cannot be written to an autostart entry: " + path),
      kind_(kind),
      path_(std::move(path)) {}

// MARK: Exec quoting

std::string DesktopEntryExec::quotedValue(const std::string& path) {
    if (!Text::isValidUTF8(path)) throw LoginItemError(LoginItemError::Kind::unrepresentablePath, path);
    // First the quoting of one argument, then the escapes of a string value over all of it.
    std::string argument = "\"";
    // First stage, with a worked path: /opt/a$b%1 becomes "/opt/a\$b%%1", quotes included. The
    // quotes keep blanks in the path from splitting the argument.
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f)
            throw LoginItemError(LoginItemError::Kind::unrepresentablePath, path);
        if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
        if (c == '%') argument += '%';
        argument += c;
    }
    argument += '"';

    std::string value;
    // Second stage: the backslashes added above are doubled in turn, so the example ends as
    // "/opt/a\\$b%%1". Line breaks and tabs become two-character escapes, which keeps the entry's
    // Exec value on one line.
    for (char c : argument) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

// Undoes quotedValue in reverse order: value escapes first, then quotes, then "%" codes. The order
// matters because the backslashes that belong to the quoting show up singly only after the first
// stage. The value "/opt/a\\$b%%1" --autostart gives the two arguments /opt/a$b%1 and --autostart.
std::optional<std::vector<std::string>> DesktopEntryExec::arguments(std::string_view value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': unescaped += ' '; break;
        case 'n': unescaped += '\n'; break;
        case 't': unescaped += '\t'; break;
        case 'r': unescaped += '\r'; break;
        case '\\': unescaped += '\\'; break;
        // An unknown escape keeps its backslash, so a singly written \$ still reaches the quoting
        // stage below as \$.
        default: unescaped += '\\'; unescaped += value[i];
        }
    }

    std::vector<std::string> result;
    std::size_t i = 0;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (i < unescaped.size()) {
        if (isSpace(unescaped[i])) {
            ++i;
            continue;
        }
        std::string raw;  // still with "%" codes
        bool quoted = false;
        if (unescaped[i] == '"') {
            quoted = true;
            ++i;
            bool closed = false;
            while (i < unescaped.size()) {
                const char c = unescaped[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Within quotes a backslash escapes just the four reserved characters; before
                // anything else it is plain text and stays.
                if (c == '\\' && i < unescaped.size()) {
                    const char next = unescaped[i];
                    if (next == '"' || next == '`' || next == '$' || next == '\\') {
                        raw += next;
                        ++i;
                        continue;
                    }
                }
                raw += c;
            }
            if (!closed) return std::nullopt;
        } else {
            while (i < unescaped.size() && !isSpace(unescaped[i])) raw += unescaped[i++];
        }
        std::string argument;
        for (std::size_t j = 0; j < raw.size(); ++j) {
            if (raw[j] != '%') {
                argument += raw[j];
            } else if (j + 1 < raw.size() && raw[j + 1] == '%') {
                argument += '%';
                ++j;
            } else {
                ++j;  // a field code such as %u: this entry never has any, so it stands for nothing
            }
        }
        // An unquoted word made up of field codes alone leaves no argument, while a quoted ""
        // counts as an empty one.
        if (quoted || !argument.empty()) result.push_back(std::move(argument));
    }
    return result;
}

// MARK: Autostart entry

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartDirectory,
                                             std::filesystem::path executable)
    : autostartDirectory_(std::move(autostartDirectory)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostartLoginItem::defaultAutostartDirectory() {
    // Relative values of XDG_CONFIG_HOME are invalid and ignored, as the base-directory rules say.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && configHome[0] == '/')
        return std::filesystem::path(configHome) / "autostart";
    return homeDirectory() / ".config" / "autostart";
}

XdgAutostartLoginItem XdgAutostartLoginItem::mainApp() {
    // On Linux this link names the running executable's file. read_symlink throws when it cannot
    // be read, so no entry with an empty path comes about.
    return XdgAutostartLoginItem(defaultAutostartDirectory(), std::filesystem::read_symlink("/proc/self/exe"));
}

// The flag can stand unquoted because it holds no blank or reserved character. status compares
// path and flag exactly, so a change to the Exec line here needs the same change there; otherwise
// a fresh entry would read as notFound and be rewritten at each sync.
std::string XdgAutostartLoginItem::entryContents() const {
    return std::string(kGroupHeader) +
           "\n"
           "Type=Application\n"
           "Version=1.5\n"
           "Name=Vantrel\n"
           "Comment=Local automation workflows\n"
           "Exec=" +
           DesktopEntryExec::quotedValue(executable_.string()) + " " + std::string(autostartArgument) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus XdgAutostartLoginItem::status() const {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // entry instead of passing for notRegistered.
    if (!std::filesystem::exists(std::filesystem::symlink_status(entryPath(), error))) {
        return LoginItemStatus::notRegistered;
    }
    std::string contents;
    try {
        contents = FileSystem::readFile(entryPath(), FileSystem::documentReadLimit);
    } catch (const std::filesystem::filesystem_error&) {
        return LoginItemStatus::notFound;
    }
    const auto keys = desktopEntryKeys(contents);
    const auto exec = lastValue(keys, "Exec");
    const auto arguments = exec ? DesktopEntryExec::arguments(*exec) : std::nullopt;
    // An entry of an earlier build, without the autostart flag, reads as not found so that the next
    // sync writes it afresh.
    if (!arguments || *arguments != std::vector<std::string>{executable_.string(), std::string(autostartArgument)})
        return LoginItemStatus::notFound;
    // Checked after the program comparison, so a switched-off entry of another program reads as
    // notFound. Without these keys the entry counts as switched on.
    if (isTrue(lastValue(keys, "Hidden").value_or("")) ||
        lastValue(keys, "X-GNOME-Autostart-enabled").value_or("true") == "false")
        return LoginItemStatus::requiresApproval;
    return LoginItemStatus::enabled;
}

void XdgAutostartLoginItem::registerItem() {
    const std::string contents = entryContents();  // before touching anything: the path may not fit
    std::filesystem::create_directories(autostartDirectory_);
    // The new text replaces the whole entry, so a Hidden key or a switched-off
    // X-GNOME-Autostart-enabled in the old one is gone afterwards.
    FileSystem::atomicReplace(entryPath(), contents, 0644);
}

// Removing an entry that does not exist is no error, and a symbolic link is removed itself, not
// its target.
void XdgAutostartLoginItem::unregisterItem() { std::filesystem::remove(entryPath()); }

// MARK: Integration

void AppSystemIntegration::syncLaunchAtLogin(bool shouldLaunchAtLogin, LoginItemService& service) {
    const LoginItemStatus status = service.status();
    // requiresApproval and notFound lead to action in both directions: with the setting on the
    // entry is rewritten, with it off it is deleted.
    if (shouldLaunchAtLogin && status != LoginItemStatus::enabled) service.registerItem();
    else if (!shouldLaunchAtLogin && status != LoginItemStatus::notRegistered) service.unregisterItem();
}

void AppSystemIntegration::syncLaunchAtLogin(bool shouldLaunchAtLogin) {
    auto service = XdgAutostartLoginItem::mainApp();
    syncLaunchAtLogin(shouldLaunchAtLogin, service);
}

bool AppSystemIntegration::registerAtFirstStart(bool launchAtLogin, LoginItemService& service) {
    // An entry the user has switched off is left alone here, unlike in syncLaunchAtLogin, which
    // would write it afresh.
    if (!launchAtLogin || service.status() != LoginItemStatus::notRegistered) return false;
    service.registerItem();
    return true;
}

}  // namespace vantrel
