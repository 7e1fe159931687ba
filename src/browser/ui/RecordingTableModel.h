#pragma once
#include <QAbstractTableModel>

namespace orva::browser {
class CatalogueView;
class RecordingCatalogue;
struct CatalogueEntry;
} // namespace orva::browser

namespace orva::browser::ui {

// The one model over the catalogue's filtered and sorted rows: cells are made when the view
// asks for them, so a million recordings cost no item objects.
class RecordingTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordingTableModel(const RecordingCatalogue& catalogue, const CatalogueView& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const CatalogueEntry& Entry(int row) const;
    // The rows changed wholesale (scan, filter, delete).
    void Reset();
    // Empty while a scan changes the catalogue underneath.
    void SetHidden(bool hidden);
    // Only the order changed.
    void Reordered();
    // Only the durations changed (recordings in progress grew).
    void DurationsChanged();

private:
    const RecordingCatalogue& catalogue_;
    const CatalogueView& view_;
    bool hidden_ = false;
};

} // namespace orva::browser::ui
