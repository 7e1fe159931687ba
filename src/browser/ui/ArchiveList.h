#pragma once
#include "archive/ArchiveListing.h"
#include "browser/CatalogueView.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QTableView;

namespace orva::platform {
class WorkerThread;
}

namespace orva::browser::ui {

class ArchiveTableModel;

// The Recordings Browser's list of the shared archive: every recorder's recordings, with the
// recorder's name in a column of its own. The catalogue is asked on a worker thread
// ("orva-archlist"), so a slow or unreachable database never holds the window; the answer
// comes back through the window's event loop.
class ArchiveList final : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveList(QWidget* parent);
    ~ArchiveList() override;

    // Asks the catalogue for its recordings (nothing while an answer is awaited).
    void Load(const std::string& database, const std::string& folder);
    bool Loading() const { return loading_; }
    // The browser's filters, on the channel's name and the local days: the list shows the
    // archived recordings that pass them.
    void SetFilter(const CatalogueFilter& filter);
    // All the archived recordings the last answer had, and those the filters let through.
    int Total() const { return static_cast<int>(all_.size()); }
    int Count() const;
    // The first selected recording, or nullptr.
    const archive::ArchiveEntry* Selected() const;

signals:
    // The answer is in: the list shows it; error is empty unless the catalogue failed.
    void Loaded(const QString& error);
    // A row was double-clicked.
    void PlayRequested();

private:
    void loaded(std::vector<archive::ArchiveEntry> rows, const QString& error);
    void showFiltered();

    QTableView* table_ = nullptr;
    ArchiveTableModel* model_ = nullptr;
    std::vector<archive::ArchiveEntry> all_;
    CatalogueFilter filter_;
    std::unique_ptr<platform::WorkerThread> thread_;
    bool loading_ = false;
};

} // namespace orva::browser::ui
