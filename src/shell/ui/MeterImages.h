#pragma once
#include <QImage>

namespace orva::shell::ui {

// The two 130 x 16 images the level meters are cut from: the empty meter (gray) and the full
// meter (green), drawn once for the whole window.
struct MeterImages {
    static constexpr int kWidth = 130;
    static constexpr int kHeight = 16;
    QImage gray;
    QImage green;

    static MeterImages Make();
};

} // namespace orva::shell::ui
