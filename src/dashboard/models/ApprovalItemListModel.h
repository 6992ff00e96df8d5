#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QHash>
#include <QObject>

#include "dashboard/models/KeyedListModel.h"
#include "runtime/RunRecords.h"

namespace vantrel {

// The proposals table of the run the main window shows, keyed by proposal id. The proposed name
// and the tick are editable; an edit does not change the row itself but goes to the store, whose
// updated session comes back through `show`, so the table and the session never disagree. A
// republished session changes only the rows that differ: delegates, and a name field being typed
// into, stay where they are.
class ApprovalItemListModel final : public KeyedListModel<ApprovalProposal> {
    Q_OBJECT
    Q_PROPERTY(QString flowID READ flowIDText NOTIFY flowIDChanged)
    // The proposals, the ticked ones, and the ticked ones whose name filing would refuse.
    Q_PROPERTY(int count READ count NOTIFY countsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY countsChanged)
    Q_PROPERTY(int invalidSelectedCount READ invalidSelectedCount NOTIFY countsChanged)
    // At least one proposal, and every one ticked.
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY countsChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IndexRole,
        DateRole,
        SenderRole,
        SubjectRole,
        EmailPreviewHTMLRole,
        EmailPreviewTextRole,
        OriginalNameRole,
        PreviewPathRole,
        ProposedNameRole,
        IsSelectedRole,
        // Whether filing would accept the proposed name as one plain file name.
        NameIsValidRole,
    };
    Q_ENUM(Role)

    // Where the edits go: the workflow, the proposal and the new value.
    struct Editing {
        std::function<void(const std::string& flowID, const UUID& proposalID, const std::string& proposedName)> rename;
        std::function<void(const std::string& flowID, const UUID& proposalID, bool isSelected)> select;
    };

    explicit ApprovalItemListModel(Editing editing, QObject* parent = nullptr);

    // Shows the proposals of the workflow's session (none: an empty table).
    void show(const std::string& flowID, std::vector<ApprovalProposal> items);
    const std::string& flowID() const { return flowID_; }
    QString flowIDText() const { return QString::fromStdString(flowID_); }
    int count() const { return rowCount(); }
    int selectedCount() const { return selectedCount_; }
    int invalidSelectedCount() const { return invalidSelectedCount_; }
    bool allSelected() const { return count() > 0 && selectedCount_ == count(); }

    QHash<int, QByteArray> roleNames() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Hands a new proposed name (any text, empty included) or tick to the store.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    Q_INVOKABLE QVariantMap get(int row) const { return rowMap(row); }

signals:
    void flowIDChanged();
    void countsChanged();

protected:
    std::string keyOf(const ApprovalProposal& item) const override { return item.id.text(); }
    QVariant roleData(const ApprovalProposal& item, int role) const override;

private:
    void recount();

    Editing editing_;
    std::string flowID_;
    int count_ = 0;
    int selectedCount_ = 0;
    int invalidSelectedCount_ = 0;
};

}  // namespace vantrel
