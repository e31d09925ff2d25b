#pragma once
// The answers a modal dialog of this program returns from exec().

namespace corvane::ui {

inline constexpr int kMrOk = 1;
inline constexpr int kMrCancel = 2;

}  // namespace corvane::ui
