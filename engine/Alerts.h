#pragma once
// Desktop alerts: what the engine tells the user about while the window may be
// hidden. The engine raises them through AlertSink; the program delivers them
// (a desktop notification, or the tray icon's balloon).

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

enum class AlertKind {
  kFansFull,          // both fans went to full duty at the full-fan limit
  kDeadline,          // the deadline protection acted
  kProtectionEnded,   // the CPU cooled down and the mode took over again
  kFanStalled,        // a fan stood still and was restarted (the detail names it)
  kSensorLost,        // the temperature sensor stopped answering (the detail: its kernel label, or empty)
  kFanWear,           // a calibration found a fan much slower than before (the detail is the text)
  kMonitorGone,       // the kernel's hwmon device went (the detail names it)
};
inline constexpr std::size_t kAlertKinds = 7;

// The alert's text for a kind; `detail` (may be empty) names what it concerns.
std::string AlertText(AlertKind kind, const std::string& detail);

class AlertSink {
 public:
  virtual ~AlertSink() = default;
  // Any thread; never blocks on the delivery.
  virtual void Raise(AlertKind kind, const std::string& detail) = 0;
};

// Lets through at most one alert of each kind per minute of the program's clock,
// and none while the user has switched them off (asked at every alert).
class AlertLimiter final : public AlertSink {
 public:
  using Deliver = std::function<void(AlertKind kind, const std::string& text)>;
  AlertLimiter(std::function<bool()> enabled, Deliver deliver)
      : enabled_(std::move(enabled)), deliver_(std::move(deliver)) {}

  void Raise(AlertKind kind, const std::string& detail) override;

  static constexpr std::int64_t kMinGapMs = 60'000;

 private:
  std::function<bool()> enabled_;
  Deliver deliver_;
  std::mutex mutex_;
  std::array<std::optional<std::int64_t>, kAlertKinds> lastMs_{};
};

}  // namespace corvane
