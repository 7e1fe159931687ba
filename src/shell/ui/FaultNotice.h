#pragma once
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace orva::shell::ui {

// The one window that tells of the faults the recorder meets (a device that went, a channel
// that could not start, a file that could not be written). A box for each buried the window
// under a stack of modal boxes, some hidden behind others: every fault is logged already, so
// the notice shows the newest ones with their count since the user last closed it. It is not
// modal; while another window is, it is kept above that one, where it can still be closed.
class FaultNotice final : public QObject {
    Q_OBJECT
public:
    static constexpr int kShownFaults = 6; // the newest distinct ones; the log has them all

    explicit FaultNotice(QObject* parent = nullptr);
    ~FaultNotice() override;

    void Add(const QString& caption, const QString& text);
    bool IsOpen() const;
    // The window while it is open, for whoever must find it.
    QMessageBox* Box() const { return box_; }
    int Count() const { return count_; }

signals:
    // The user closed the notice; its count begins again.
    void Closed();

private:
    struct Fault {
        QString text;
        int times = 0;
    };

    QString text() const;
    void showAboveModalWindow();
    void closed();

    QPointer<QMessageBox> box_;
    std::vector<Fault> faults_; // distinct texts, the newest last
    int count_ = 0;
};

} // namespace orva::shell::ui
