#pragma once

#include <QAbstractListModel>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace tovu::ui {

// Shows a list of rows that a core model publishes in Qt's item views. The owner hands over the
// rows each time its model announces a change; views are told as little as they need: nothing
// for an equal list, the changed rows for a list of the same length, a reset otherwise.
template <typename Row>
class RowListModel : public QAbstractListModel {
public:
    // What a row shows for a role (Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, ...).
    using Presenter = std::function<QVariant(const Row& row, int role)>;

    explicit RowListModel(Presenter presenter, QObject* parent = nullptr)
        : QAbstractListModel(parent), presenter_(std::move(presenter)) {}

    void setRows(std::vector<Row> rows) {
        if (rows.size() != rows_.size()) {
            beginResetModel();
            rows_ = std::move(rows);
            endResetModel();
            return;
        }
        int first = -1;
        int last = -1;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (!(rows[index] == rows_[index])) {
                first = first < 0 ? static_cast<int>(index) : first;
                last = static_cast<int>(index);
            }
        }
        rows_ = std::move(rows);
        if (first >= 0) {
            emit dataChanged(index(first), index(last));
        }
    }

    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    QVariant data(const QModelIndex& at, int role) const override {
        if (!at.isValid() || at.row() < 0 || at.row() >= rowCount()) {
            return {};
        }
        return presenter_(rows_[static_cast<std::size_t>(at.row())], role);
    }

private:
    Presenter presenter_;
    std::vector<Row> rows_;
};

}  // namespace tovu::ui
