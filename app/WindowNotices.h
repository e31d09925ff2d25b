#pragma once
// The main window's notice line, shared by everything that has to tell the
// user why the window does not show or do what it usually does: the board not
// reached, a protection acting, later another program holding the fans or a
// kernel device gone. Each source sets or clears its own text; the window
// shows every text set, one under the other, in place of the fan sliders.

#include <array>
#include <string>

namespace corvane {
namespace ui {
class MainWindowForm;
}  // namespace ui

class WindowNotices {
 public:
  // In the order their texts are shown.
  enum class Source { kBoard, kDevice, kProtection, kCount };

  explicit WindowNotices(ui::MainWindowForm& form) : form_(form) {}

  // An empty text clears the source's notice.
  void Set(Source source, const std::string& text);
  const std::string& Text(Source source) const { return texts_[static_cast<std::size_t>(source)]; }

  // A protection acts, or none does: the temperature panel in its warning
  // colour and the protection's words, or both back to normal.
  void ShowProtection(const std::string& text);

 private:
  ui::MainWindowForm& form_;
  std::array<std::string, static_cast<std::size_t>(Source::kCount)> texts_;
};

}  // namespace corvane
