#pragma once
// The pictures the product draws for itself: the three mode-button faces, the
// application icon (a fan) and the over-temperature warning picture.

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace corvane::ui {

// The mode pictures, in the order of the mode buttons.
enum class ModePicture { kNormal = 0, kQuiet = 1, kFuzzy = 2 };
inline constexpr int kModePictureCount = 3;
inline constexpr QSize kModePictureSize{150, 108};

// One mode face. `marked` draws the subdued face a marked (pressed) button shows.
QPixmap DrawModePicture(ModePicture picture, bool marked);
// Both faces as one icon: Off = the bright face, On = the subdued one.
QIcon ModeIcon(ModePicture picture);

// The application's icon, a fan, in the usual icon sizes; drawn on first use
// (on the user-interface thread, with the application object existing).
const QIcon& AppIcon();
// The fan drawn at `side` x `side` pixels.
QPixmap DrawAppIconPixmap(int side);

// The warning sign of the over-temperature window, `side` x `side` pixels.
QPixmap DrawWarningPicture(int side);

}  // namespace corvane::ui
