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
// Both faces as one icon: Off = the bright face, On = the subdued one. The
// faces are drawn when the button first shows them, or taken from those
// drawn ahead.
QIcon ModeIcon(ModePicture picture);

// For a window about to be shown, draws the three mode faces ahead on a thread
// of its own while the window is built (made on the user-interface thread,
// with the application object existing); the buttons take them from there.
// Waits for that drawing to end when it goes, which must be before the
// application object does.
class ModeFacesAhead {
 public:
  explicit ModeFacesAhead(bool windowShown);
  ~ModeFacesAhead();
  ModeFacesAhead(const ModeFacesAhead&) = delete;
  ModeFacesAhead& operator=(const ModeFacesAhead&) = delete;
};

// The application's icon, a fan, in the usual icon sizes; drawn on first use
// (on the user-interface thread, with the application object existing).
const QIcon& AppIcon();
// The fan drawn at `side` x `side` pixels.
QPixmap DrawAppIconPixmap(int side);

// The warning sign of the over-temperature window, `side` x `side` pixels.
QPixmap DrawWarningPicture(int side);

}  // namespace corvane::ui
