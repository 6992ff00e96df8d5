/*
 * Turns a month of mail into staged attachment files in three steps, each passing its rows on as
 * step output. The search builds a month-bounded query and returns message rows; the listing turns
 * those messages into manifests, keeps the PDF rows as numbered candidates and downloads them for
 * preview; the download step fetches the approved candidates again into its own folder. The
 * 1-based position of a PDF row ties these together: it keys the preview paths, starts the file
 * name and is the index an approval refers to. The naming helpers make file names that depend only
 * on that position, the ids and the original name.
 */
#include "runtime/steps/GmailAttachmentSteps.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/base/FileSystem.h"
#include "core/base/Regex.h"
#include "core/base/Text.h"
#include "environment/LocalCalendar.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/RunRecords.h"
#include "runtime/StepInputs.h"
#include "runtime/steps/ContextSteps.h"
#include "services/GmailClient.h"
#include "services/GoogleOAuthClient.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxFileNameBytes = 255;
// Counted in grapheme clusters, not bytes, so 24 or 80 of them may still take far more bytes than
// that; uniqueAttachmentFilename therefore checks bytes separately.
constexpr std::size_t messagePartCharacters = 24;
constexpr std::size_t namePartCharacters = 80;
constexpr std::size_t maxExtensionLength = 16;

std::string accessToken(const AppSettings& settings, const EngineServices& services, const std::stop_token& stop) {
    // Needs services.googleOAuthClient to be set. The callers ask once before their loop and use
    // the one token for every request in it.
    return liveGoogleAccessToken(settings, *services.googleOAuthClient, stop);
}

WorkflowValueObject resolvedStepInputs(const FlowStep& step, const StepOutputsByStep& stepOutputs) {
    // A step without inputs resolves an empty object, so the empty optional is never read.
    return resolvedInputs(step.inputs.value_or(WorkflowValueObject{}), stepOutputs);
}

// The leading characters of `text` whose bytes fit in `maxBytes`.
std::string prefixWithinBytes(std::string_view text, std::size_t maxBytes) {
    std::string prefix;
    for (std::string_view character : Text::graphemeClusters(text)) {
        // Stops at the first cluster that does not fit, even if a later, shorter one would, so the
        // result is a true prefix. It is empty when the very first cluster is too big.
        if (prefix.size() + character.size() > maxBytes) break;
        prefix += character;
    }
    return prefix;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    const std::vector<std::string_view> characters = Text::graphemeClusters(text);
    // Short text is returned whole, which also keeps the loop below from indexing past the end.
    if (characters.size() <= count) return std::string(text);
    std::string prefix;
    for (std::size_t i = 0; i < count; ++i) prefix += characters[i];
    return prefix;
}

// The original extension when it is a plain short one; anything else could smuggle odd bytes
// into the staged name, so it becomes "pdf".
std::string stagedExtension(const fs::path& originalName) {
    std::string extension = originalName.extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    const bool plain = !extension.empty() && extension.size() <= maxExtensionLength &&
                       std::all_of(extension.begin(), extension.end(), [](char c) {
                           // Explicit ASCII ranges keep the test independent of the locale and of
                           // the sign of char. Case is kept: "Bill.PDF" stays "PDF", while
                           // "scan.p_f" and a name without a dot both give "pdf".
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                       });
    return plain ? extension : "pdf";
}

std::string indexPart(std::int64_t index) {
    char buffer[32];
    // Three digits is a minimum, not a limit: 7 gives "007" and 1000 gives "1000". The longest
    // 64-bit value takes 20 characters, so the buffer always holds it and the length is the full
    // text.
    const int length = std::snprintf(buffer, sizeof buffer, "%03lld", static_cast<long long>(index));
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Writes one downloaded attachment into `folder` under its staged name; returns its path.
fs::path writeStagedFile(const fs::path& folder, const std::string& name, const std::string& bytes) {
    // Both callers create the folder before their loop. Writing the same name again replaces the
    // earlier file.
    const fs::path file = FileSystem::joinUnder(folder, name);
    FileSystem::atomicReplace(file, bytes);
    return file;
}

}  // namespace

// ---- Naming ------------------------------------------------------------------------------

std::string gmailQueryForMonth(const std::string& baseQuery, RuntimeClock::WallTime referenceDate) {
    const std::optional<LocalDateTime> local = LocalCalendar().components(referenceDate);
    // Thrown before any token or Gmail request, since the search step builds its query first.
    if (!local) throw std::range_error("The reference date lies outside the calendar");
    // December rolls over into the next year: for 2024-12 the terms are after:2024/12/01 and
    // before:2025/01/01.
    const int nextYear = local->month == 12 ? local->year + 1 : local->year;
    const int nextMonth = local->month == 12 ? 1 : local->month + 1;
    const auto firstDay = [](int year, int month) {
        char buffer[32];
        const int length = std::snprintf(buffer, sizeof buffer, "%04d/%02d/01", year, month);
        return std::string(buffer, static_cast<std::size_t>(length));
    };

    std::vector<std::string> parts;
    const std::string_view base = Text::trim(baseQuery);
    // The parentheses keep an OR in the base from taking in the terms that follow: "from:a OR
    // from:b" must be limited by the dates as a whole.
    if (!base.empty()) parts.push_back("(" + std::string(base) + ")");
    for (const char* term : {"has:attachment", "filename:pdf"}) {
        if (!Text::caseInsensitiveContains(baseQuery, term)) parts.emplace_back(term);
    }
    parts.push_back("after:" + firstDay(local->year, local->month));
    parts.push_back("before:" + firstDay(nextYear, nextMonth));

    std::string query;
    for (const std::string& part : parts) query += (query.empty() ? "" : " ") + part;
    return query;
}

bool isPDFAttachment(std::string_view mimeType, std::string_view originalName) {
    // Either sign is enough, because mail often labels a PDF with a general type:
    // "application/octet-stream" with "Bill.PDF" counts, "application/zip" with "bill.pdf.zip"
    // does not.
    return Text::caseInsensitiveContains(mimeType, "pdf") || Text::lowercased(originalName).ends_with(".pdf");
}

std::string stagingFilenameComponent(std::string_view text, std::string_view fallback, std::size_t maxLength) {
    // Trimming comes first, so white space at the ends does not turn into dashes. For example "
    // Invoice 03/24: May " becomes "Invoice-03/24:-May" here and "Invoice-03_24_-May" after the
    // loop.
    std::string cleaned = Regex::replaceAll(R"(\s+)", Text::trim(text), "-");
    for (char& c : cleaned) {
        // The replaced characters are all ASCII, so going byte by byte cannot damage a multi-byte
        // UTF-8 character.
        if (std::string_view("/:\\?%*|\"<>").find(c) != std::string_view::npos) c = '_';
    }
    if (cleaned.empty()) cleaned = fallback;
    return firstCharacters(cleaned, maxLength);
}

std::string shortStableHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // The byte must be unsigned: a negative char would be sign-extended and change the upper bits
    // of the hash. The multiplication wraps modulo 2^64, as the algorithm expects.
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char buffer[17];
    // A 64-bit value needs at most 16 hexadecimal digits, so the conversion always fits. It writes
    // no terminator, hence the string is built from the end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, hash, 16).ptr;
    return std::string(buffer, end);
}

std::string uniqueAttachmentFilename(std::int64_t index, const std::string& emailID, const std::string& attachmentID,
                                     const std::string& originalName) {
    // Only the last path component counts, so "a/b.pdf" is treated as "b.pdf". A name ending in a
    // slash leaves nothing, and the fallbacks "attachment" and "pdf" take over.
    const fs::path original = fs::path(originalName).filename();
    const std::string extension = stagedExtension(original);
    const std::string prefix = indexPart(index) + "_";
    // The hash covers the full ids, so two attachments whose message ids are cut to the same 24
    // characters, or that share one message, still get different hash parts unless the hashes
    // collide.
    const std::string hash = "_" + shortStableHash(emailID + "|" + attachmentID) + "_";
    std::string message = stagingFilenameComponent(emailID, "message", messagePartCharacters);
    std::string name = stagingFilenameComponent(original.stem().string(), "attachment", namePartCharacters);

    // Within 255 bytes, the limit of a file name. The fixed parts take at most 56 bytes; a message
    // id of odd characters gets at most a third of the rest, so that it cannot crowd out the name.
    const std::size_t fixed = prefix.size() + hash.size() + 1 + extension.size();
    // Index 7 with "pdf" and a 16-digit hash makes the fixed part 4 + 18 + 1 + 3 = 26 bytes,
    // leaving 229, so the message part may take 76. A plain ASCII id of 24 characters is never cut
    // here.
    const std::size_t messageRoom = (maxFileNameBytes - fixed) / 3;
    if (message.size() > messageRoom) {
        message = prefixWithinBytes(message, messageRoom);
        // Happens when the first character alone, such as a letter with a long run of combining
        // marks, exceeds the room.
        if (message.empty()) message = "message";
    }
    // Uses the message part's size after cutting, so what a short id leaves unused goes to the
    // name. With the 26 fixed bytes and a 16-byte id, the name may take 213.
    const std::size_t nameRoom = maxFileNameBytes - fixed - message.size();
    if (name.size() > nameRoom) {
        name = prefixWithinBytes(name, nameRoom);
        if (name.empty()) name = "attachment";
    }
    return prefix + message + hash + name + "." + extension;
}

// ---- Files -------------------------------------------------------------------------------

std::map<std::string, std::string> materializePreviewFiles(const std::vector<AttachmentManifestRow>& manifest,
                                                           const fs::path& previewFolder, const AppSettings& settings,
                                                           const EngineServices& services, std::stop_token stop) {
    const std::string token = accessToken(settings, services, stop);
    fs::create_directories(previewFolder);
    std::map<std::string, std::string> previewPaths;
    // Runs one by one and stops at the first exception; files written before it stay in the
    // folder. A repeat with the same rows produces the same names and replaces them.
    for (std::size_t position = 1; position <= manifest.size(); ++position) {
        const AttachmentManifestRow& row = manifest[position - 1];
        const std::string bytes = services.gmailClient->downloadAttachment(row.emailID, row.attachmentID, token, stop);
        const std::string name = uniqueAttachmentFilename(static_cast<std::int64_t>(position), row.emailID,
                                                          row.attachmentID, row.originalName);
        // The keys are texts, so the map iterates "1", "10", "2". Readers must look a position up,
        // as stagedFileRows does, and not rely on the map's order.
        previewPaths[std::to_string(position)] = writeStagedFile(previewFolder, name, bytes).string();
    }
    return previewPaths;
}

std::vector<DownloadedFileRow> stagedFileRows(const std::vector<AttachmentManifestRow>& manifest,
                                              const std::map<std::string, std::string>& previewPaths) {
    std::vector<DownloadedFileRow> rows;
    rows.reserve(manifest.size());
    for (std::size_t position = 1; position <= manifest.size(); ++position) {
        const AttachmentManifestRow& row = manifest[position - 1];
        // The key must be formed exactly as in materializePreviewFiles, from the position in the
        // same manifest. Passing the full manifest instead of the PDF one would pair rows with the
        // wrong files.
        const auto path = previewPaths.find(std::to_string(position));
        if (path == previewPaths.end() || path->second.empty()) {
            throw GenericNativeWorkflowError::missingStagedFile(row.originalName);
        }
        rows.push_back({static_cast<std::int64_t>(position), row.sender, row.originalName, path->second});
    }
    return rows;
}

// ---- Steps -------------------------------------------------------------------------------

GenericScriptStepRunResult runGmailSearchStep(const ClientProfileDocument& clientProfile, const AppSettings& settings,
                                              const EngineServices& services, std::stop_token stop) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const RuntimeClock::WallTime now = services.clock->wallNow();
    const GmailProfile& gmail = clientProfile.clientProfile.gmail;
    // A target month in the profile wins; without one the month of the current wall time is
    // searched.
    const RuntimeClock::WallTime referenceDate = targetReferenceDate(gmail.targetYearMonth).value_or(now);
    const std::string query = gmailQueryForMonth(gmail.searchQuery, referenceDate);
    const std::string token = accessToken(settings, services, stop);

    const std::vector<GmailMessageSummary> found =
        services.gmailClient->search(query, token, gmailMonthSearchLimit, stop);
    // Reaching the limit already counts as too many: with exactly 500 results there is no telling
    // whether more were left out, while 499 is accepted.
    if (static_cast<std::int64_t>(found.size()) >= gmailMonthSearchLimit) {
        throw GenericNativeWorkflowError::tooManyMessagesFound(gmailMonthSearchLimit);
    }
    if (found.empty()) throw GenericNativeWorkflowError::noMessagesFound();

    std::vector<SearchMessage> messages;
    messages.reserve(found.size());
    for (const GmailMessageSummary& summary : found) {
        messages.push_back({summary.id, summary.date, summary.sender, summary.subject});
    }
    const WorkflowValueObject input{{"account", WorkflowValue::string(gmail.account)},
                                    {"query", WorkflowValue::string(query)}};
    return nativeStepResult(input, {{"messages", stepOutputValue(messages)}}, startedAt, *services.clock);
}

GenericScriptStepRunResult runGmailListAttachmentsStep(const FlowStep& step, const StepOutputsByStep& stepOutputs,
                                                       const AppSettings& settings, const fs::path& stagingDirectory,
                                                       const EngineServices& services, std::stop_token stop) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const WorkflowValueObject inputs = resolvedStepInputs(step, stepOutputs);
    const std::vector<SearchMessage> messages = decodedInput<SearchMessage>(inputs, "messages");
    const std::string token = accessToken(settings, services, stop);

    std::vector<std::string> messageIDs;
    messageIDs.reserve(messages.size());
    for (const SearchMessage& message : messages) messageIDs.push_back(message.id);
    const std::vector<GmailAttachmentRecord> records = services.gmailClient->listAttachments(messageIDs, token, stop);

    std::vector<AttachmentManifestRow> manifest;
    std::vector<AttachmentManifestRow> pdfManifest;
    std::vector<AttachmentCandidate> candidates;
    for (const GmailAttachmentRecord& record : records) {
        AttachmentManifestRow row{record.emailID,      record.date,         record.sender,
                                  record.subject,      record.emailPreviewHTML, record.emailPreviewText,
                                  record.originalName, record.mimeType,     record.attachmentID};
        // Both lists grow together, so position n means the same attachment in each. The preview
        // files are numbered by one and the download step indexes the other, so a filter or sort
        // applied to just one would fetch the wrong attachment.
        if (isPDFAttachment(row.mimeType, row.originalName)) {
            pdfManifest.push_back(row);
            candidates.push_back({row.emailID, row.date, row.sender, row.subject, row.originalName, row.mimeType,
                                  row.attachmentID});
        }
        // The move must come after the copies above, as it leaves the row's texts unspecified. The
        // full manifest also keeps attachments that are not PDFs.
        manifest.push_back(std::move(row));
    }
    // Checked before the preview folder is created or anything is downloaded.
    if (pdfManifest.empty()) throw GenericNativeWorkflowError::noPDFAttachmentsFound();

    const FolderWorkflowContext context = folderContext(stepOutputs, stagingDirectory, *services.clock);
    // Takes the PDF rows, not the full manifest, so its numbering matches the candidates. It
    // requests an access token of its own.
    const std::map<std::string, std::string> previewPaths =
        materializePreviewFiles(pdfManifest, fs::path(context.previewFolder), settings, services, stop);
    const std::vector<DownloadedFileRow> stagedFiles = stagedFileRows(pdfManifest, previewPaths);

    WorkflowValueObject previewPathValues;
    for (const auto& [position, path] : previewPaths) previewPathValues.emplace(position, WorkflowValue::string(path));
    WorkflowValueObject output{{"manifest", stepOutputValue(manifest)},
                               {"pdf_manifest", stepOutputValue(pdfManifest)},
                               {"candidates", stepOutputValue(candidates)},
                               {"preview_paths", WorkflowValue::object(std::move(previewPathValues))},
                               {"staged_files", stepOutputValue(stagedFiles)}};
    return nativeStepResult({{"messages", stepOutputValue(messages)}}, std::move(output), startedAt, *services.clock);
}

GenericScriptStepRunResult runGmailDownloadAttachmentsStep(const FlowStep& step, const StepOutputsByStep& stepOutputs,
                                                           const AppSettings& settings,
                                                           const fs::path& stagingDirectory,
                                                           const EngineServices& services, std::stop_token stop) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const WorkflowValueObject inputs = resolvedStepInputs(step, stepOutputs);
    const std::vector<ApprovalProposal> approved = decodedInput<ApprovalProposal>(inputs, "approved_table");
    const std::vector<AttachmentCandidate> candidates = decodedInput<AttachmentCandidate>(inputs, "candidates");
    const std::string token = accessToken(settings, services, stop);
    // Separate from the preview folder: approved files are downloaded anew here, not copied from
    // the previews.
    const fs::path downloads = stagingDirectory / "downloads";
    fs::create_directories(downloads);

    std::vector<DownloadedFileRow> stagedFiles;
    stagedFiles.reserve(approved.size());
    for (const ApprovalProposal& row : approved) {
        // The lower bound is tested first, so the cast to unsigned never sees a negative value.
        // With three candidates, 0 and 4 are refused and 3 reads candidates[2]. A bad index stops
        // the step there, after earlier rows were already written.
        if (row.index < 1 || static_cast<std::uint64_t>(row.index) > candidates.size()) {
            throw GenericNativeWorkflowError::missingStagedFile(row.originalName);
        }
        const AttachmentCandidate& candidate = candidates[static_cast<std::size_t>(row.index - 1)];
        const std::string bytes =
            services.gmailClient->downloadAttachment(candidate.emailID, candidate.attachmentID, token, stop);
        // Ids and file name come from the candidate, while the sender and original name in the
        // output row come from the approved row. An index approved twice yields two rows that
        // point to the same file.
        const std::string name =
            uniqueAttachmentFilename(row.index, candidate.emailID, candidate.attachmentID, candidate.originalName);
        stagedFiles.push_back({row.index, row.sender, row.originalName, writeStagedFile(downloads, name, bytes).string()});
    }
    const WorkflowValueObject input{{"approved_count", WorkflowValue::integer(static_cast<std::int64_t>(approved.size()))},
                                    {"staging_folder", WorkflowValue::string(downloads.string())}};
    return nativeStepResult(input, {{"staged_files", stepOutputValue(stagedFiles)}}, startedAt, *services.clock);
}

}  // namespace vantrel
