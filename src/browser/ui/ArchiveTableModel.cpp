/*
 * Serves the archive's entries as a flat, read-only table of six text columns. Each entry's
 * Unix-millisecond start is turned into the local day count that DateText, TimeText and
 * DurationText format. SetRows swaps the whole vector inside a model reset, so attached views
 * re-read the row count and every cell.
 */
#include "browser/ui/ArchiveTableModel.h"

#include "browser/CatalogueEntry.h"
#include "platform/LocalTime.h"

namespace orva::browser::ui {

namespace {
// The order here fixes both kHeaders and the switch in data; Columns is the column count and so
// must stay last.
enum Column { Recorder, Channel, Date, Time, Duration, Format, Columns };
const char* const kHeaders[Columns] = {"Recorder", "Channel", "Date", "Time", "Duration", "Format"};
constexpr double kMsPerDay = 86400000.0;
} // namespace

double ArchiveTableModel::LocalStart(const archive::ArchiveEntry& entry)
{
    const std::int64_t ms = entry.startUnixMs;
    // Floor division, so the remainder below stays non-negative: ms = -1500 gives (-1500 - 999) /
    // 1000 = -2 seconds and 500 ms left over, while ms = 1500 gives 1 second and 500 ms.
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // The leftover milliseconds become nanoseconds, e.g. 500 ms gives 500000000, which is always
    // within 0..999999999.
    const timespec t{static_cast<std::time_t>(seconds), static_cast<long>((ms - seconds * 1000) * 1000000)};
    return platform::LocalDayCount(t);
}

double ArchiveTableModel::LocalEnd(const archive::ArchiveEntry& entry)
{
    // The duration is added as a fraction of a day, e.g. 3600000 ms adds 3600000 / 86400000 ≈
    // 0.0417 to the start.
    return LocalStart(entry) + double(entry.durationMs) / kMsPerDay;
}

int ArchiveTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows, and no row has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ArchiveTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant ArchiveTableModel::data(const QModelIndex& index, int role) const
{
    // Only the display and accessible-text roles get text; any other role, or a row past the end,
    // gives an empty QVariant, so views fall back to their defaults.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    const archive::ArchiveEntry& e = Entry(index.row());
    const double start = LocalStart(e);
    switch (index.column()) {
    case Recorder: return QString::fromStdString(e.recorder);
    case Channel: return QString::fromStdString(e.channel);
    case Date: return QString::fromStdString(DateText(start));
    case Time: return QString::fromStdString(TimeText(start));
    case Duration: return QString::fromStdString(DurationText(start, LocalEnd(e)));
    case Format: return QString::fromStdString(e.format);
    default: return {};
    }
}

QVariant ArchiveTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Columns)
        return {};
    return QString(kHeaders[section]);
}

void ArchiveTableModel::SetRows(std::vector<archive::ArchiveEntry> rows)
{
    // A full reset rather than row inserts, because the answer replaces every row; views drop
    // their selection and re-read everything.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

} // namespace orva::browser::ui
