#pragma once

#include "core/audit/AuditRecords.h"

#include <functional>
#include <iosfwd>

namespace vantrel {

// Where the runs of a legacy log go while it is read.
struct LegacyAuditLogSink {
    // Each decoded run, in file order, as soon as its object has been read.
    std::function<void(AuditRun)> run;
    // The document names "runs" once more, and as for decodeLegacyAuditLog the later list is the
    // one that counts: every run passed on so far is void.
    std::function<void()> restart;
};

// Reads a legacy log ("audit-log.json") from `input` run by run, so that it needs the memory of
// one run at a time however long the log is. Accepts and refuses exactly what
// decodeLegacyAuditLog does, with the same DecodingError; that error is thrown only once the
// whole input has been read (malformed JSON anywhere outranks a bad value), which is after runs
// before the bad one have been passed on: a sink that must take all or nothing keeps them
// provisional until this returns. What the input and the sink throw passes through.
void readLegacyAuditLog(std::istream& input, const LegacyAuditLogSink& sink);

}  // namespace vantrel
