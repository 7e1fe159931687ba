#pragma once
#include "archive/ArchiveListing.h"

#include <QAbstractTableModel>

#include <vector>

namespace orva::browser::ui {

// The rows of the archive's list: recorder, channel, local date and time of the start,
// duration and format.
class ArchiveTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetRows(std::vector<archive::ArchiveEntry> rows);
    const archive::ArchiveEntry& Entry(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    // The start as the local day count the player's clock counts from.
    static double LocalStart(const archive::ArchiveEntry& entry);
    // The end, in the same count.
    static double LocalEnd(const archive::ArchiveEntry& entry);

private:
    std::vector<archive::ArchiveEntry> rows_;
};

} // namespace orva::browser::ui
