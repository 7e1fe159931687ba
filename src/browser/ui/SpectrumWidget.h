#pragma once
#include <QWidget>

namespace orva::browser {
class SpectrumView;
}

namespace orva::browser::ui {

// Shows the picture the spectrum core draws, stretched to the widget; a click steps the mode.
class SpectrumWidget final : public QWidget {
    Q_OBJECT
public:
    SpectrumWidget(SpectrumView& display, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    SpectrumView& display_;
};

} // namespace orva::browser::ui
