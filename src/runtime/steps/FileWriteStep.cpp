#include "runtime/steps/FileWriteStep.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <unicode/utf8.h>

#include "core/base/DecodingError.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/workflow/WorkflowLoader.h"
#include "runtime/GenericWorkflowErrors.h"
#include "runtime/StepInputs.h"
#include "runtime/StepOutputOrder.h"
#include "runtime/steps/ContextSteps.h"
#include "runtime/steps/GmailAttachmentSteps.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxFileNameBytes = 255;
// Far more same-named files than any folder holds; past it something else is wrong.
constexpr int maxNameSuffix = 10000;

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A temporary copy of `source` in `folder`, flushed to disk; removed again unless released. It is
// kept open and locked until then, so a sweep for the leftovers of killed filings passes it by.
class TemporaryCopy {
public:
    TemporaryCopy(const fs::path& source, const fs::path& folder) {
        std::string pattern = (folder / (std::string(filingTemporaryPrefix) + "XXXXXX")).string();
        output_ = UniqueFd(::mkstemp(pattern.data()));
        if (output_.get() < 0) throwErrno("Cannot create a temporary file in the target folder", folder);
        path_ = pattern;
        ::flock(output_.get(), LOCK_EX | LOCK_NB);
        try {
            UniqueFd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
            if (input.get() < 0) throwErrno("Cannot open the staged file", source);
            copyAll(input.get(), output_.get(), source);
            if (::fchmod(output_.get(), 0644) != 0 || ::fsync(output_.get()) != 0) throwErrno("Cannot write", path_);
        } catch (...) {
            ::unlink(path_.c_str());
            throw;
        }
    }
    ~TemporaryCopy() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    const fs::path& path() const { return path_; }
    // The copy was renamed into place: nothing is left to remove.
    void release() {
        path_.clear();
        output_.reset();
    }

private:
    static void copyAll(int input, int output, const fs::path& source) {
        std::array<char, 64 * 1024> buffer;
        for (;;) {
            const ssize_t count = ::read(input, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throwErrno("Cannot read the staged file", source);
            if (count == 0) return;
            for (ssize_t written = 0; written < count;) {
                const ssize_t step = ::write(output, buffer.data() + written, static_cast<std::size_t>(count - written));
                if (step < 0 && errno == EINTR) continue;
                if (step < 0) throwErrno("Cannot write the filed copy", source);
                written += step;
            }
        }
    }

    UniqueFd output_;
    fs::path path_;
};

bool sameContents(const fs::path& lhs, const fs::path& rhs) {
    std::error_code error;
    const auto lhsSize = fs::file_size(lhs, error);
    if (error) return false;
    const auto rhsSize = fs::file_size(rhs, error);
    if (error || lhsSize != rhsSize) return false;
    std::ifstream left(lhs, std::ios::binary);
    std::ifstream right(rhs, std::ios::binary);
    if (!left || !right) return false;
    std::array<char, 64 * 1024> leftBuffer;
    std::array<char, 64 * 1024> rightBuffer;
    while (left && right) {
        left.read(leftBuffer.data(), leftBuffer.size());
        right.read(rightBuffer.data(), rightBuffer.size());
        if (left.gcount() != right.gcount() ||
            !std::equal(leftBuffer.begin(), leftBuffer.begin() + left.gcount(), rightBuffer.begin())) {
            return false;
        }
    }
    return left.eof() && right.eof();
}

// Renames `from` to `to` unless something is at `to`; false when something is.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throwErrno("Cannot file", to);
    // A file system without the flag: a hard link refuses an existing name just as well.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) throwErrno("Cannot file", to);
    // Neither (FAT and the like): look, then rename.
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(to, ignored))) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) throwErrno("Cannot file", to);
    return true;
}

// The leading characters of `text` whose bytes fit in `maxBytes`.
std::string prefixWithinBytes(std::string_view text, std::size_t maxBytes) {
    std::string prefix;
    for (std::string_view character : Text::graphemeClusters(text)) {
        if (prefix.size() + character.size() > maxBytes) break;
        prefix += character;
    }
    return prefix;
}

// "name (n).ext": the suffix goes before the last dot (a leading dot starts no extension), and
// the stem is shortened when the whole would pass the file-name limit.
std::string suffixedName(const std::string& name, int number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    std::size_t dot = name.rfind('.');
    if (dot == 0 || name.size() - (dot == std::string::npos ? name.size() : dot) + suffix.size() >= maxFileNameBytes) {
        dot = std::string::npos;  // no room for the stem beside such an extension: keep it in the stem
    }
    const std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return prefixWithinBytes(stem, maxFileNameBytes - suffix.size() - extension.size()) + suffix + extension;
}

// The names of one target folder as filing sees them: two names are the same name when they are
// canonically equivalent ("café" precomposed or with a combining accent), whichever spelling is on
// disk. The folder is listed once; the next suffix to try is kept per name, so filing many rows of
// one name tries each suffix once rather than every earlier one again for every row.
class FolderNames {
public:
    explicit FolderNames(const fs::path& folder) : folder_(folder) {
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            onDisk_.try_emplace(Text::nfc(name), name);
        }
    }

    // Where a name is on disk: the spelling already there when there is one, else the name as given.
    fs::path pathOf(const std::string& name) const {
        const auto found = onDisk_.find(Text::nfc(name));
        return found == onDisk_.end() ? FileSystem::joinUnder(folder_, name) : folder_ / found->second;
    }

    bool writtenThisRun(const std::string& name) const { return written_.count(Text::nfc(name)) != 0; }
    int nextNumber(const std::string& requested) const {
        const auto found = next_.find(Text::nfc(requested));
        return found == next_.end() ? 1 : found->second;
    }
    void recordFiled(const std::string& requested, int number, const fs::path& filed) {
        const std::string name = filed.filename().string();
        onDisk_.insert_or_assign(Text::nfc(name), name);
        written_.insert(Text::nfc(name));
        next_.insert_or_assign(Text::nfc(requested), number + 1);
    }

private:
    fs::path folder_;
    std::map<std::string, std::string> onDisk_;  // NFC name -> the spelling on disk
    std::set<std::string> written_;               // NFC names this run wrote
    std::map<std::string, int> next_;             // NFC requested name -> first suffix not yet tried
};

// Files one staged copy under `name` or the first free " (n)" variant of it.
fs::path fileOne(const fs::path& source, const std::string& name, const fs::path& targetFolder, FolderNames& names) {
    const fs::path requested = names.pathOf(name);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(requested, error);
    if (fs::is_directory(status) || fs::is_symlink(status) || (fs::exists(status) && !fs::is_regular_file(status))) {
        throw GenericNativeWorkflowError::unsafeFilingDestination(requested.string());
    }

    TemporaryCopy copy(source, targetFolder);
    for (int number = names.nextNumber(name); number <= maxNameSuffix;) {
        const std::string candidateName = number == 1 ? name : suffixedName(name, number);
        if (names.writtenThisRun(candidateName)) {
            ++number;
            continue;
        }
        const fs::path candidate = names.pathOf(candidateName);
        const fs::file_status existing = fs::symlink_status(candidate, error);
        if (!fs::exists(existing)) {
            if (renameWithoutReplacing(copy.path(), candidate)) {
                copy.release();
                names.recordFiled(name, number, candidate);
                return candidate;
            }
            continue;  // taken meanwhile: look at the same name again
        }
        if (fs::is_regular_file(existing) && sameContents(copy.path(), candidate)) {
            // The same bytes are there already (an earlier run filed them): nothing is lost.
            if (::rename(copy.path().c_str(), candidate.c_str()) != 0) throwErrno("Cannot file", candidate);
            copy.release();
            names.recordFiled(name, number, candidate);
            return candidate;
        }
        ++number;
    }
    throwErrno("No free file name for", requested, EEXIST);
}

fs::path withoutTrailingSeparator(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

}  // namespace

void removeStaleFilingTemporaries(const fs::path& folder) {
    FileSystem::removeStaleTemporaryFiles(folder, filingTemporaryPrefix);
}

bool isValidProposedName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > maxFileNameBytes) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar == '/' || (scalar >= 0 && scalar < 0x20) || (scalar >= 0x7F && scalar <= 0x9F)) return false;
    }
    return true;
}

std::vector<fs::path> fileApprovedAttachments(const std::vector<ApprovalProposal>& approved,
                                              const std::vector<DownloadedFileRow>& stagedFiles,
                                              const fs::path& targetFolder) {
    for (const ApprovalProposal& proposal : approved) {
        if (!isValidProposedName(proposal.proposedName)) {
            throw GenericNativeWorkflowError::invalidProposedName(proposal.index, proposal.proposedName);
        }
    }
    removeStaleFilingTemporaries(targetFolder);
    std::vector<fs::path> finalFiles;
    FolderNames names(targetFolder);
    std::map<std::int64_t, const DownloadedFileRow*> stagedByIndex;  // the first row of each index
    for (const DownloadedFileRow& row : stagedFiles) stagedByIndex.try_emplace(row.index, &row);
    for (const ApprovalProposal& proposal : approved) {
        const auto staged = stagedByIndex.find(proposal.index);
        if (staged == stagedByIndex.end()) throw GenericNativeWorkflowError::missingStagedFile(proposal.originalName);
        fs::path filed = fileOne(fs::path(staged->second->stagedPath), proposal.proposedName, targetFolder, names);
        finalFiles.push_back(std::move(filed));
    }
    return finalFiles;
}

GenericScriptStepRunResult runNativeFileWriteStep(const FlowStep& step, const StepOutputsByStep& stepOutputs,
                                                  const EngineServices& services) {
    const RuntimeClock::SteadyTime startedAt = services.clock->steadyNow();
    const WorkflowValueObject inputs = resolvedInputs(step.inputs.value_or(WorkflowValueObject{}), stepOutputs);
    const std::vector<ApprovalProposal> approved = decodedInput<ApprovalProposal>(inputs, "approved_table");
    const std::vector<DownloadedFileRow> stagedFiles = decodedInput<DownloadedFileRow>(inputs, "staged_files");
    const FolderWorkflowContext context = folderContext(stepOutputs, std::nullopt, *services.clock);

    // An empty path would mean the process's working folder: never a place to file into.
    if (Text::isBlank(context.targetFolder)) {
        throw WorkflowLoaderError::invalidResourcePath("Missing target folder in the folder context");
    }
    const fs::path targetFolder = withoutTrailingSeparator(fs::absolute(fs::path(context.targetFolder)));
    fs::create_directories(targetFolder);
    const std::vector<fs::path> finalFiles = fileApprovedAttachments(approved, stagedFiles, targetFolder);

    WorkflowValueArray finalFileValues;
    finalFileValues.reserve(finalFiles.size());
    for (const fs::path& file : finalFiles) finalFileValues.push_back(WorkflowValue::string(file.string()));
    const WorkflowValueObject input{
        {"target_folder", WorkflowValue::string(targetFolder.string())},
        {"approved_count", WorkflowValue::integer(static_cast<std::int64_t>(approved.size()))}};
    WorkflowValueObject output{{"final_files", WorkflowValue::array(std::move(finalFileValues))},
                               {"output_folder", WorkflowValue::string(targetFolder.string())}};
    return nativeStepResult(input, std::move(output), startedAt, *services.clock);
}

std::optional<fs::path> outputFolder(const StepOutputsByStep& stepOutputs, const std::vector<std::string>& stepOrder) {
    std::optional<fs::path> folder;
    for (const WorkflowValueObject* outputs : stepOutputsInOrder(stepOutputs, stepOrder)) {
        if (const auto named = outputs->find("output_folder"); named != outputs->end() &&
                                                               named->second.kind() == WorkflowValue::Kind::String &&
                                                               !named->second.asString().empty()) {
            folder = fs::path(named->second.asString());
            continue;
        }
        const auto context = outputs->find("folder_context");
        if (context == outputs->end()) continue;
        try {
            const FolderWorkflowContext read = recordFromStepOutput<FolderWorkflowContext>(context->second);
            if (!read.targetFolder.empty()) folder = fs::path(read.targetFolder);
        } catch (const DecodingError&) {
            // Some other output of that name: not a folder.
        }
    }
    return folder;
}

}  // namespace vantrel
