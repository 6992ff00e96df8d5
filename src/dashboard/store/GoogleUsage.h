#pragma once

#include <string>
#include <vector>

#include "core/workflow/WorkflowDocument.h"
#include "environment/AppSettings.h"

namespace vantrel {

// Which Google services a workflow reads, judged from its plugin permissions and its steps. The
// permissions are the plugin manifest's (empty for a workflow without one). Texts are compared in
// lower case. A "google." permission alone makes a Google user that reads neither Gmail nor Drive.
bool workflowUsesGoogleService(const FlowDefinition& flow, const std::vector<std::string>& permissions);
bool workflowUsesGmail(const FlowDefinition& flow, const std::vector<std::string>& permissions);
bool workflowUsesDrive(const FlowDefinition& flow, const std::vector<std::string>& permissions);

// "Live Gmail API" and/or "Google Drive API" in this order, else "Google API" for any other Google
// use, else nothing.
std::vector<std::string> googleServiceLabels(const FlowDefinition& flow, const std::vector<std::string>& permissions);

// True when a permission, lower-cased, is "network" or starts with "network.", "gmail.", "drive."
// or "google.".
bool permissionsRequireNetwork(const std::vector<std::string>& permissions);

// How the application reaches Google: a signed-in account, else a pasted fallback access token.
// A blank address or token counts as none.
bool isGoogleAuthorizationConfigured(const AppSettings& settings);
// "Signed in as <address>", "Using fallback access token" or "Not authorized".
std::string googleAuthorizationStatusLabel(const AppSettings& settings);
// The note of the Gmail and Drive provider routes.
std::string googleAuthorizationRouteNote(const AppSettings& settings);

}  // namespace vantrel
