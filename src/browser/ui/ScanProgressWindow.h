#pragma once
#include <QWidget>

#include <functional>

class QLabel;

namespace orva::browser::ui {

// The small borderless "Processing..." window shown over the browser while a scan runs. It
// shows no real progress, only that work goes on; Cancel (or Escape) ends the scan early.
class ScanProgressWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgressWindow(QWidget* parent = nullptr);
    void ShowOver(QWidget* owner);
    void SetCount(std::size_t done, std::size_t total);
    std::function<void()> onCancel;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLabel* label_;
};

} // namespace orva::browser::ui
