/*
 * Replaces the rows of one RowListModel several times and counts the signals a view would get. A
 * changed row count resets the model, equal rows send nothing, and an equal count with other
 * contents reports the span that differs. The counters run on through the test, so each
 * expectation builds on the calls before it.
 */
#include "TovuUI/Lists/RowListModel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tovu::ui {
namespace {

struct File {
    std::string name;
    int size;
    friend bool operator==(const File&, const File&) = default;
};

RowListModel<File> filesModel() {
    return RowListModel<File>([](const File& file, int role) -> QVariant {
        if (role == Qt::DisplayRole) return QString::fromStdString(file.name);
        if (role == Qt::ToolTipRole) return file.size;
        return {};
    });
}

TEST(RowListModel, TellsViewsOnlyWhatChanged) {
    auto model = filesModel();
    int resets = 0;
    std::vector<std::pair<int, int>> changes;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        changes.emplace_back(from.row(), to.row());
    });

    model.setRows({{"a.png", 1}, {"b.pdf", 2}, {"c.mp4", 3}});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), "b.pdf");
    EXPECT_EQ(model.data(model.index(2), Qt::ToolTipRole).toInt(), 3);
    EXPECT_FALSE(model.data(model.index(3), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.rowCount(model.index(0)), 0);

    model.setRows({{"a.png", 1}, {"b.pdf", 2}, {"c.mp4", 3}});
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(changes.empty());

    // The count stays 3, so there is no reset. Row 0 is equal, row 1 differs in size and row 2 in
    // name, and both arrive as the one span {1, 2}.
    model.setRows({{"a.png", 1}, {"b.pdf", 20}, {"d.mp4", 3}});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{1, 2}}));

    model.setRows({});
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace tovu::ui
