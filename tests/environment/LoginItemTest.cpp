/*
 * Checks starting at login on the desktop: how a program path is written into and read from an
 * Exec value, how the autostart entry file maps to a status, and when the app registers or
 * unregisters. The file tests work on a real entry inside a temporary folder. The decision tests
 * use a fake service that records calls, so they touch no files. The final test changes
 * XDG_CONFIG_HOME for the whole process and puts it back at the end.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "environment/LoginItem.h"
#include "support/TempDir.h"

using vantrel::LoginItemError;
using vantrel::LoginItemService;
using vantrel::LoginItemStatus;
using vantrel::XdgAutostartLoginItem;
namespace AppSystemIntegration = vantrel::AppSystemIntegration;
namespace DesktopEntryExec = vantrel::DesktopEntryExec;
using vantrel::testing::readFile;
using vantrel::testing::TempDir;
using vantrel::testing::writeFile;

// A percent sign starts a field code in an Exec value, so a literal one is doubled. Quoting puts a
// backslash before a quote, backtick or dollar, and the value's own escaping doubles that
// backslash, hence two in the file.
TEST(DesktopEntryExec, QuotesEscapesAndDoublesPercent) {
    EXPECT_EQ(DesktopEntryExec::quotedValue("/opt/My Apps/100% sure/vantrel"),
              R"("/opt/My Apps/100%% sure/vantrel")");
    // A backslash is escaped for the quoting and again for the value: four in the file.
    EXPECT_EQ(DesktopEntryExec::quotedValue(R"(/a\b)"), R"("/a\\\\b")");
    EXPECT_EQ(DesktopEntryExec::quotedValue("/a\"b`c$d"), R"("/a\\"b\\`c\\$d")");
    EXPECT_EQ(DesktopEntryExec::quotedValue("/a\nb"), R"("/a\nb")");
    // The literal is split because "\x01b" would be read as one longer hex escape. Control
    // characters without an escape of their own are refused.
    EXPECT_THROW(DesktopEntryExec::quotedValue("/a\x01" "b"), LoginItemError);
    // The byte 0xff never occurs in valid UTF-8.
    EXPECT_THROW(DesktopEntryExec::quotedValue("/a\xff"), LoginItemError);
}

// Writing and then parsing must give back exactly one argument equal to the path, including paths
// with percent codes, escapes, tabs and a trailing space.
TEST(DesktopEntryExec, ReadsBackWhatItWrites) {
    const std::vector<std::string> paths = {
        "/usr/bin/vantrel", "/opt/My Apps/100% sure/vantrel", "/home/zoë/%%u x/vantrel", R"(/a\b\\c)",
        "/q\"u`o$te's/vantrel", "/tab\there/new\nline", "/ends with space /",
    };
    for (const auto& path : paths) {
        const auto arguments = DesktopEntryExec::arguments(DesktopEntryExec::quotedValue(path));
        // Asserted, not just expected, because the next line dereferences the optional.
        ASSERT_TRUE(arguments) << path;
        EXPECT_EQ(*arguments, std::vector<std::string>{path});
    }
    // The field code %U vanishes from the result, while the doubled percent comes back as a single
    // one.
    EXPECT_EQ(DesktopEntryExec::arguments(R"(/usr/bin/app %U --flag "two words" 50%%)"),
              (std::vector<std::string>{"/usr/bin/app", "--flag", "two words", "50%"}));
    // An unclosed quote makes the whole value invalid, with no partial list of arguments.
    EXPECT_EQ(DesktopEntryExec::arguments(R"("/unterminated)"), std::nullopt);
}

namespace {

// The program path holds a space and a percent sign, so each entry written here also exercises the
// quoting. The temporary folder must be declared first, as the other members are built from it.
struct AutostartFixture : ::testing::Test {
    TempDir temp;
    std::filesystem::path executable = temp / "My Apps/100% sure/vantrel";
    XdgAutostartLoginItem item{temp / "config/autostart", executable};
};

}  // namespace

// Walks one entry through its whole life and repeats both operations to show that each may be
// called twice.
TEST_F(AutostartFixture, RegisterWritesAnEntryThatReadsAsEnabledAndUnregisterRemovesIt) {
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    const auto entry = temp / "config/autostart/vantrel.desktop";
    ASSERT_EQ(item.entryPath(), entry);
    const std::string contents = readFile(entry);
    EXPECT_EQ(contents.rfind("[Desktop Entry]\n", 0), 0U);
    // The percent sign is doubled inside the quotes, and the --autostart flag stands outside them
    // as a separate argument.
    EXPECT_NE(contents.find("\nExec=\"" + (temp / "My Apps/100%% sure/vantrel").string() + "\" --autostart\n"),
              std::string::npos);
    EXPECT_NE(contents.find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    item.registerItem();  // again: still one, still enabled
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    item.unregisterItem();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.unregisterItem();  // nothing left to remove is fine
}

// The status depends on the main group of the entry and on its command. A matching command that is
// switched off needs approval, while a missing or different command counts as not found.
TEST_F(AutostartFixture, ReadsWhatTheDesktopOrAnotherInstallLeftBehind) {
    const auto entry = temp / "config/autostart/vantrel.desktop";
    // Exactly the command this installation would write, so the cases that use it differ only in
    // the lines around it.
    const std::string exec = "Exec=" + DesktopEntryExec::quotedValue(executable.string()) + " --autostart\n";
    // The third case has Windows line ends, a leading comment and a Hidden key in another group,
    // none of which may change the result.
    const std::vector<std::pair<std::string, LoginItemStatus>> cases = {
        {"[Desktop Entry]\n" + exec + "Hidden=true\n", LoginItemStatus::requiresApproval},
        {"[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", LoginItemStatus::requiresApproval},
        {"# comment\r\n[Desktop Entry]\r\n" + exec + "[Other]\nHidden=true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=/old/place/vantrel\n", LoginItemStatus::notFound},
        // an earlier build's entry, started without the flag: written afresh by the next sync
        {"[Desktop Entry]\nExec=" + DesktopEntryExec::quotedValue(executable.string()) + "\n", LoginItemStatus::notFound},
        {"[Desktop Entry]\nName=Vantrel\n", LoginItemStatus::notFound},
        {"[Other]\n" + exec, LoginItemStatus::notFound},
        {"", LoginItemStatus::notFound},
    };
    for (const auto& [contents, status] : cases) {
        writeFile(entry, contents);
        EXPECT_EQ(item.status(), status) << contents;
    }
}

TEST_F(AutostartFixture, FailuresArePassedOnAndAnUnwritablePathWritesNothing) {
    // A plain file blocks the creation of the folder, and the filesystem error must reach the
    // caller unchanged.
    writeFile(temp / "config/autostart", "a file where the folder belongs");
    EXPECT_THROW(item.registerItem(), std::filesystem::filesystem_error);

    // The control character makes the path impossible to write as an Exec value. That must be
    // noticed before the folder is created, as the last check shows.
    XdgAutostartLoginItem odd(temp / "elsewhere", "/bin/bad\x01name");
    EXPECT_THROW(odd.registerItem(), LoginItemError);
    EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));
}

namespace {

// Records each change in order and moves its status as a successful one would. Tests may also set
// the status directly, which leaves no trace in the calls.
class FakeLoginItem final : public LoginItemService {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::vector<std::string> calls;
    LoginItemStatus status() const override { return current; }
    void registerItem() override {
        calls.push_back("register");
        current = LoginItemStatus::enabled;
    }
    void unregisterItem() override {
        calls.push_back("unregister");
        current = LoginItemStatus::notRegistered;
    }
};

}  // namespace

// Covers both settings against all four statuses. Switched on, anything but enabled registers;
// switched off, anything but notRegistered unregisters, so a leftover entry is cleared too.
TEST(AppSystemIntegration, SyncRegistersUnlessEnabledAndUnregistersUnlessAbsent) {
    struct Case {
        bool on;
        LoginItemStatus status;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {true, LoginItemStatus::notRegistered, {"register"}},
        {true, LoginItemStatus::requiresApproval, {"register"}},
        {true, LoginItemStatus::notFound, {"register"}},
        {true, LoginItemStatus::enabled, {}},
        {false, LoginItemStatus::enabled, {"unregister"}},
        {false, LoginItemStatus::requiresApproval, {"unregister"}},
        {false, LoginItemStatus::notFound, {"unregister"}},
        {false, LoginItemStatus::notRegistered, {}},
    };
    for (const auto& c : cases) {
        FakeLoginItem fake;
        fake.current = c.status;
        AppSystemIntegration::syncLaunchAtLogin(c.on, fake);
        EXPECT_EQ(fake.calls, c.calls) << c.on << " " << static_cast<int>(c.status);
    }
}

// The result tells whether a registration took place. Unlike the sync above, a first start must
// leave an entry that needs approval alone, so the list ends with a single call.
TEST(AppSystemIntegration, FirstStartRegistersOnlyWhenOnAndNothingIsThere) {
    FakeLoginItem fake;
    EXPECT_FALSE(AppSystemIntegration::registerAtFirstStart(false, fake));
    EXPECT_TRUE(AppSystemIntegration::registerAtFirstStart(true, fake));
    fake.current = LoginItemStatus::requiresApproval;  // the user switched it off in the desktop
    EXPECT_FALSE(AppSystemIntegration::registerAtFirstStart(true, fake));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"register"});
}

TEST(XdgAutostartLoginItem, DefaultFolderFollowsXdgConfigHome) {
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied before the variable changes, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved = previous ? previous : "";
    setenv("XDG_CONFIG_HOME", "/tmp/config-home", 1);
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartDirectory(), "/tmp/config-home/autostart");
    // The XDG rules require an absolute path, so a relative value is ignored and the default
    // folder is used.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartDirectory().filename(), "autostart");
    EXPECT_NE(XdgAutostartLoginItem::defaultAutostartDirectory().parent_path().filename(), "ignored");
    // A variable that was unset before is removed again, as an empty one would not be the same
    // state.
    if (previous) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}
