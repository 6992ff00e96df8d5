/*
 * Presents a run's proposals as table rows and passes edits on instead of applying them. show
 * replaces the rows and then recounts the totals; setData sends a new name or tick through the
 * Editing callbacks. The result becomes visible only when show is called again with updated
 * proposals. Name validity is worked out from the current text wherever it is needed, both for the
 * row role and for the totals.
 */
#include "dashboard/models/ApprovalItemListModel.h"

#include <utility>

#include "dashboard/presentation/QtText.h"
#include "runtime/steps/FileWriteStep.h"

namespace vantrel {

ApprovalItemListModel::ApprovalItemListModel(Editing editing, QObject* parent)
    : KeyedListModel(parent), editing_(std::move(editing)) {}

// The workflow id changes before the rows do, so code reacting to new rows already reads the id
// they belong to, which setData sends along with each edit. The recount comes last because it
// reads the replaced rows.
void ApprovalItemListModel::show(const std::string& flowID, std::vector<ApprovalProposal> items) {
    if (flowID_ != flowID) {
        flowID_ = flowID;
        emit flowIDChanged();
    }
    replaceRows(std::move(items));
    recount();
}

void ApprovalItemListModel::recount() {
    int selected = 0;
    int invalid = 0;
    for (const ApprovalProposal& item : rows()) {
        // A bad name matters only on a ticked proposal, so unticked rows add to neither total.
        if (!item.isSelected) continue;
        ++selected;
        if (!isValidProposedName(item.proposedName)) ++invalid;
    }
    // The row count is compared too, because an added unticked proposal changes nothing else:
    // going from 3 rows with 2 ticked to 4 rows with 2 ticked must still signal, also for
    // allSelected. count_ holds the last announced number, since count() already gives the new
    // one.
    if (selected == selectedCount_ && invalid == invalidSelectedCount_ && count() == count_) return;
    selectedCount_ = selected;
    invalidSelectedCount_ = invalid;
    count_ = count();
    emit countsChanged();
}

QHash<int, QByteArray> ApprovalItemListModel::roleNames() const {
    return {
        {IdRole, "id"},
        // Not "index": a list delegate's own `index` is its row, which would hide the stored number.
        {IndexRole, "proposalIndex"},
        {DateRole, "date"},
        {SenderRole, "sender"},
        {SubjectRole, "subject"},
        {EmailPreviewHTMLRole, "emailPreviewHTML"},
        {EmailPreviewTextRole, "emailPreviewText"},
        {OriginalNameRole, "originalName"},
        {PreviewPathRole, "previewPath"},
        {ProposedNameRole, "proposedName"},
        {IsSelectedRole, "isSelected"},
        {NameIsValidRole, "nameIsValid"},
    };
}

QVariant ApprovalItemListModel::roleData(const ApprovalProposal& item, int role) const {
    switch (role) {
    case IdRole: return qtText(item.id.text());
    case IndexRole: return QVariant::fromValue<qint64>(item.index);
    case DateRole: return qtText(item.date);
    case SenderRole: return qtText(item.sender);
    case SubjectRole: return qtText(item.subject);
    case EmailPreviewHTMLRole: return qtOptionalText(item.emailPreviewHTML);
    case EmailPreviewTextRole: return qtOptionalText(item.emailPreviewText);
    case OriginalNameRole: return qtText(item.originalName);
    case PreviewPathRole: return qtOptionalText(item.previewPath);
    case ProposedNameRole: return qtText(item.proposedName);
    case IsSelectedRole: return item.isSelected;
    // Uses the same test as recount, so a row's mark and the invalid total agree.
    case NameIsValidRole: return isValidProposedName(item.proposedName);
    default: return {};
    }
}

Qt::ItemFlags ApprovalItemListModel::flags(const QModelIndex& index) const {
    // Views ask about the invalid root too: it has no flags.
    if (!index.isValid()) return Qt::NoItemFlags;
    // Also turns away an index of another model, a row out of range or an index with a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

// Returning true means that the role and value type were accepted, even if no callback is set. The
// row itself is not touched and no change is signalled here.
bool ApprovalItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return false;
    // Copied: handing the edit on republishes the rows.
    const UUID proposalID = rows()[static_cast<std::size_t>(index.row())].id;
    // Copied because the callback may lead back into show, which can assign flowID_ while the
    // callback still holds a reference to the id it was given.
    const std::string flowID = flowID_;
    if (role == ProposedNameRole && value.canConvert<QString>()) {
        if (editing_.rename) editing_.rename(flowID, proposalID, value.toString().toStdString());
        return true;
    }
    if (role == IsSelectedRole && value.canConvert<bool>()) {
        if (editing_.select) editing_.select(flowID, proposalID, value.toBool());
        return true;
    }
    // Every other role is refused, including the default Qt::EditRole, so a caller has to name the
    // role it edits.
    return false;
}

}  // namespace vantrel
