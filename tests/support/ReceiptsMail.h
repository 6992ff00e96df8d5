/*
 * Builds Gmail REST answers from plain structs and fills a client profile to match them, so that a
 * workflow can run against a fake peer. The mail lists are constants; serveMail turns such a list
 * into GET routes for the message list, for each message and for each attachment. A client can
 * walk them in that order, since each answer holds the ids that the next path needs. The profile
 * asks for May 2024, the month in which serveMail dates its messages.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "support/EngineEndToEnd.h"

namespace vantrel::testing {

// A month of receipts in a fake Gmail and the profile of the client whose receipts they are, for
// the receipts workflow run end to end.

inline const std::string gmailMessages = "/gmail/v1/users/me/messages";

inline std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
    // hence the one extra. Four bytes give a buffer of 4 * 2 + 1 = 9 and a return value of 8, so
    // the resize drops the NUL; no bytes give an empty string.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

// `bytes` holds the raw contents, which serveMail encodes. `id` ends the attachment's path, so it
// has to differ from the others in the same mail.
struct FakeAttachment {
    std::string id;
    std::string filename;
    std::string mimeType;
    std::string bytes;
};

struct FakeMail {
    std::string id;
    std::string from;
    std::string subject;
    std::vector<FakeAttachment> attachments;
    std::string body = {};  // the plain-text body; "Thank you, <id>" when empty
};

// The label sits in a PDF comment line, so that different labels give files with different bytes.
inline std::string pdfBytes(const std::string& label) { return "%PDF-1.4\n% " + label + "\n%%EOF\n"; }

// Four PDFs in three mails, one mail with two PDFs and a photo.
inline const std::vector<FakeMail> monthOfMail = {
    {"m1", "Acme Billing <billing@acme.example>", "Invoice INV-1042",
     {{"a1", "INV-1042.pdf", "application/pdf", pdfBytes("acme 1042")}}},
    {"m2", "Orbit Telecom <no-reply@orbit.example>", "Your May statements",
     {{"a2", "statement-mobile.pdf", "application/pdf", pdfBytes("orbit mobile")},
      {"a3", "photo.png", "image/png", "\x89PNG not filed"},
      {"a4", "statement-internet.PDF", "application/octet-stream", pdfBytes("orbit internet")}}},
    {"m3", "Cafe Luna <hello@luna.example>", "Receipt 7781",
     {{"a5", "receipt-7781.pdf", "application/pdf", pdfBytes("luna 7781")}}},
};

// Three mails with one receipt PDF each.
inline const std::vector<FakeMail> threeReceipts = {
    {"r1", "Acme Billing <billing@acme.example>", "Invoice INV-1042",
     {{"b1", "INV-1042.pdf", "application/pdf", pdfBytes("acme 1042")}}},
    {"r2", "Orbit Telecom <no-reply@orbit.example>", "Your May statement",
     {{"b2", "statement-mobile.pdf", "application/pdf", pdfBytes("orbit mobile")}}},
    {"r3", "Cafe Luna <hello@luna.example>", "Receipt 7781",
     {{"b3", "receipt-7781.pdf", "application/pdf", pdfBytes("luna 7781")}}},
};

// Receipts of May 2024 under `receiptsRoot`, in folders named "<YYYY>_<MM>_Receipts".
inline void setReceiptsProfile(ClientProfile& profile, const std::filesystem::path& receiptsRoot) {
    // Only these fields are set; the rest of the profile stays as the caller left it.
    profile.clientName = "Acme";
    profile.approvers.owner = "owner@example.com";
    profile.gmail.account = "ada@example.com";
    profile.gmail.authMethod = "oauth";
    profile.gmail.searchQuery = "label:receipts";
    profile.gmail.targetYearMonth = "2024-05";
    profile.paths.receiptsRoot = receiptsRoot.string();
    profile.paths.folderNameTemplate = "{{YYYY}}_{{MM}}_Receipts";
    profile.monthlyLLMBudgetUSD = 25;
}

inline void setReceiptsProfile(EngineEndToEnd& e2e, const std::filesystem::path& receiptsRoot) {
    setReceiptsProfile(e2e.profile.clientProfile, receiptsRoot);
}

// `google` serves the mails and their attachments as Gmail does.
inline void serveMail(FakePeer& google, const std::vector<FakeMail>& mails) {
    using Json = nlohmann::json;
    // Starts as an array rather than null, so that an empty `mails` still serves `[]`.
    Json list = Json::array();
    for (const FakeMail& mail : mails) {
        list.push_back({{"id", mail.id}, {"threadId", mail.id}});
        // The text part comes first and the attachments follow it: "m2" with its three attachments
        // gets four parts.
        Json parts = Json::array({{{"mimeType", "text/plain"}, {"body", {{"data", base64(mail.body.empty() ? "Thank you, " + mail.id : mail.body)}}}}});
        for (const FakeAttachment& attachment : mail.attachments) {
            // The part gives the attachment's id and its size before encoding, but no data; the
            // bytes come only from the route registered below.
            parts.push_back({{"filename", attachment.filename},
                             {"mimeType", attachment.mimeType},
                             {"body", {{"attachmentId", attachment.id}, {"size", attachment.bytes.size()}}}});
            google.on("GET", gmailMessages + "/" + mail.id + "/attachments/" + attachment.id,
                      ScriptedResponse::json(200, Json{{"data", base64(attachment.bytes)}}.dump()));
        }
        // `internalDate` is in milliseconds since the epoch: 1715000000000 is 6 May 2024, 12:53
        // UTC, inside the profile's target month.
        const Json message = {{"id", mail.id},
                              {"threadId", mail.id},
                              {"internalDate", "1715000000000"},
                              {"payload",
                               {{"mimeType", "multipart/mixed"},
                                {"headers",
                                 {{{"name", "From"}, {"value", mail.from}}, {{"name", "Subject"}, {"value", mail.subject}}}},
                                {"parts", parts}}}};
        google.on("GET", gmailMessages + "/" + mail.id, ScriptedResponse::json(200, message.dump()));
    }
    google.on("GET", gmailMessages, ScriptedResponse::json(200, Json{{"messages", list}}.dump()));
}

inline void serveMonthOfMail(EngineEndToEnd& e2e) { serveMail(e2e.google, monthOfMail); }

}  // namespace vantrel::testing
