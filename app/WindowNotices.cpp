/*
 * Keeps one text per source and joins the non-empty ones, in the order of Source, into the notice
 * shown.
 */
#include "app/WindowNotices.h"

#include <QString>

#include "ui/MainWindowForm.h"

namespace corvane {

void WindowNotices::Set(Source source, const std::string& text) {
  std::string& slot = texts_[static_cast<std::size_t>(source)];
  if (slot == text) return;
  slot = text;
  std::string shown;
  for (const std::string& line : texts_) {
    if (line.empty()) continue;
    if (!shown.empty()) shown += '\n';
    shown += line;
  }
  form_.ShowNotice(QString::fromStdString(shown));
}

void WindowNotices::ShowProtection(const std::string& text) {
  // Tested before Set stores the text, so a repeated one leaves the panel's colour alone too.
  if (text == Text(Source::kProtection)) return;
  form_.ShowTemperatureWarning(!text.empty());
  Set(Source::kProtection, text);
}

}  // namespace corvane
