#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Where the system stands on starting the application at login.
enum class LoginItemStatus {
    notRegistered,     // nothing is registered
    enabled,           // registered and active
    requiresApproval,  // registered, but switched off by the user in the desktop's settings
    notFound,          // registered for a program that is not this one (moved, replaced, unreadable)
};

// The application's own login item as the system keeps it.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() const = 0;
    // Both throw when the system refuses; registering an enabled item again is harmless.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// A login item that cannot be written as asked.
class LoginItemError : public std::runtime_error {
public:
    enum class Kind { unrepresentablePath };

    LoginItemError(Kind kind, std::string path);
    Kind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }
    static const char* typeName() noexcept { return "LoginItemError"; }

private:
    Kind kind_;
    std::string path_;
};

// The login item as an XDG autostart entry: <autostart folder>/vantrel.desktop, whose Exec line
// starts the executable with "--autostart" (the application then opens its window only when the
// settings ask for it). Desktop sessions that follow the XDG autostart rules start it at login.
class XdgAutostartLoginItem final : public LoginItemService {
public:
    static constexpr std::string_view entryFileName = "vantrel.desktop";
    static constexpr std::string_view autostartArgument = "--autostart";

    XdgAutostartLoginItem(std::filesystem::path autostartDirectory, std::filesystem::path executable);

    // The running program's entry in $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
    static XdgAutostartLoginItem mainApp();
    static std::filesystem::path defaultAutostartDirectory();

    std::filesystem::path entryPath() const { return autostartDirectory_ / entryFileName; }

    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

    // The whole entry file that registering writes.
    std::string entryContents() const;

private:
    std::filesystem::path autostartDirectory_;
    std::filesystem::path executable_;
};

// The quoting rules of desktop entry files for one Exec argument, and their reading.
namespace DesktopEntryExec {

// The Exec value for one program path: quoted, with the characters that quoting and value
// escaping reserve escaped, and "%" doubled. Throws LoginItemError for text that a desktop entry
// cannot hold (ill-formed UTF-8, control characters other than tab and line breaks).
std::string quotedValue(const std::string& path);

// The arguments of an Exec value, unescaped and unquoted with "%%" read as "%"; other field codes
// are dropped. None when the value is malformed (an unterminated quote).
std::optional<std::vector<std::string>> arguments(std::string_view value);

}  // namespace DesktopEntryExec

namespace AppSystemIntegration {

// Brings the login item in line with the setting: registers it unless it is enabled, or
// unregisters it unless nothing is registered. Errors of the system are passed on.
void syncLaunchAtLogin(bool shouldLaunchAtLogin, LoginItemService& service);
// The same for the running application's own autostart entry.
void syncLaunchAtLogin(bool shouldLaunchAtLogin);

// At the very first start (the settings were just created with their defaults) the login item is
// made to match a launch-at-login setting that is on, so the switch never shows what is not so.
// Only registers, and only when nothing is registered yet; true when it registered.
bool registerAtFirstStart(bool launchAtLogin, LoginItemService& service);

}  // namespace AppSystemIntegration

}  // namespace vantrel
