/*
 * Judges from permissions and steps whether a workflow uses Google, and words the state of the
 * Google authorization for display. The service tests look at the permissions first and go through
 * the steps only when those do not settle it; the labels are built from the results of these
 * tests. The authorization functions read the settings alone and rank a connected account above
 * the fallback token. Nothing here changes its input or keeps state.
 */
#include "dashboard/store/GoogleUsage.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "core/base/Text.h"
#include "dashboard/presentation/StepPresentation.h"

namespace vantrel {

namespace {

// The comparison is exact, so callers pass text already in lower case and lower-case prefixes.
bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [text](std::string_view prefix) { return text.starts_with(prefix); });
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [text](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

bool somePermissionStartsWith(const std::vector<std::string>& permissions,
                              std::initializer_list<std::string_view> prefixes) {
    // Capturing the initializer list by value copies only its handle, not the strings; that is
    // enough because the search ends before the caller's list does.
    return std::any_of(permissions.begin(), permissions.end(), [prefixes](const std::string& permission) {
        return startsWithAny(Text::lowercased(permission), prefixes);
    });
}

// The step's configured "source" names the service ("gmail", "Drive", ...).
bool configuredSourceIs(const FlowStep& step, std::string_view service) {
    if (!step.config) return false;
    const auto found = step.config->find("source");
    // The kind is tested before asString(), so a source that is not text counts as no match. The
    // whole value must equal the service: "Gmail" matches, "gmail inbox" does not. The service
    // must be given in lower case.
    return found != step.config->end() && found->second.kind() == WorkflowValue::Kind::String &&
           Text::lowercased(found->second.asString()) == service;
}

// Gmail and Drive are tested alike: a permission prefix, or a step whose type, block or
// configured source names the service.
bool workflowUsesService(const FlowDefinition& flow, const std::vector<std::string>& permissions,
                         std::string_view service) {
    // The dot keeps the match to whole names: for "gmail", "gmail.read" matches and "gmailer.read"
    // does not.
    const std::string prefix = std::string(service) + ".";
    if (somePermissionStartsWith(permissions, {prefix})) return true;
    return std::any_of(flow.steps.begin(), flow.steps.end(), [&](const FlowStep& step) {
        // The type test is looser than the block test: the service name may stand anywhere in the
        // type, while the block id must start with the name and its dot.
        return Text::lowercased(step.type).find(service) != std::string::npos ||
               normalizedBlockID(step).starts_with(prefix) || configuredSourceIs(step, service);
    });
}

bool hasFallbackAccessToken(const AppSettings& settings) { return !Text::isBlank(settings.gmailAccessToken); }

}  // namespace

bool workflowUsesGoogleService(const FlowDefinition& flow, const std::vector<std::string>& permissions) {
    if (somePermissionStartsWith(permissions, {"gmail.", "drive.", "google."})) return true;
    return std::any_of(flow.steps.begin(), flow.steps.end(), [](const FlowStep& step) {
        const std::string block = normalizedBlockID(step);
        // In a block id, "google" counts at any position, but "gmail." and "drive." count only at
        // the start.
        return containsAny(Text::lowercased(step.type), {"google", "gmail", "drive"}) ||
               block.find("google") != std::string::npos || startsWithAny(block, {"gmail.", "drive."});
    });
}

bool workflowUsesGmail(const FlowDefinition& flow, const std::vector<std::string>& permissions) {
    return workflowUsesService(flow, permissions, "gmail");
}

bool workflowUsesDrive(const FlowDefinition& flow, const std::vector<std::string>& permissions) {
    return workflowUsesService(flow, permissions, "drive");
}

std::vector<std::string> googleServiceLabels(const FlowDefinition& flow, const std::vector<std::string>& permissions) {
    std::vector<std::string> labels;
    if (workflowUsesGmail(flow, permissions)) labels.emplace_back("Live Gmail API");
    if (workflowUsesDrive(flow, permissions)) labels.emplace_back("Google Drive API");
    // The general label is a fallback, never an addition: with no telling steps, the permission
    // "google.calendar" gives "Google API" alone, while "gmail.read" beside it gives "Live Gmail
    // API" alone.
    if (labels.empty() && workflowUsesGoogleService(flow, permissions)) labels.emplace_back("Google API");
    return labels;
}

bool permissionsRequireNetwork(const std::vector<std::string>& permissions) {
    return std::any_of(permissions.begin(), permissions.end(), [](const std::string& permission) {
        const std::string lowered = Text::lowercased(permission);
        // The bare word must match in full, and longer names need the dot: "Network" and
        // "network.fetch" require the network, "networking" does not.
        return lowered == "network" || startsWithAny(lowered, {"network.", "gmail.", "drive.", "google."});
    });
}

bool isGoogleAuthorizationConfigured(const AppSettings& settings) {
    // Tests the same two sources as the label and the note below; a new way to authorize has to be
    // added to all three for them to agree.
    return settings.googleAccount.isConnected() || hasFallbackAccessToken(settings);
}

std::string googleAuthorizationStatusLabel(const AppSettings& settings) {
    // Checked before the token, so with both present the account is the one shown.
    if (settings.googleAccount.isConnected()) return "Signed in as " + settings.googleAccount.connectedEmail;
    if (hasFallbackAccessToken(settings)) return "Using fallback access token";
    return "Not authorized";
}

std::string googleAuthorizationRouteNote(const AppSettings& settings) {
    if (settings.googleAccount.isConnected()) return "Using Google OAuth + Keychain refresh token";
    if (hasFallbackAccessToken(settings)) return "Using manual access-token fallback";
    return "Connect a Google account in Settings or paste a fallback token";
}

}  // namespace vantrel
