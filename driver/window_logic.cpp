// The progress window's arithmetic and bookkeeping, free of Win32.

#include "driver/window_logic.h"

#include "base/tick_count.h"

std::int32_t ProgressPosition(float percent) {
  const double value = percent;
  std::int32_t whole = static_cast<std::int32_t>(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
  return whole;
}

// Clamping each side first keeps both offsets at zero or above. For example, a 500-wide window on
// a 1920-wide screen starts at x 710.
Placement CentreOnScreen(int width, int height, int screen_width, int screen_height) {
  if (width > screen_width) width = screen_width;
  if (height > screen_height) height = screen_height;
  return {(screen_width - width) / 2, (screen_height - height) / 2, width, height};
}

// Adding 48, half of 96, before dividing rounds to the nearest pixel, away from zero on a tie. 20
// at 144 DPI is (2880+48)/96 = 30, and 5 at 120 DPI is (600+48)/96 = 6.
int ScaleForDpi(int value, int dpi) {
  const int scaled = value * dpi;
  return (scaled + (scaled >= 0 ? 48 : -48)) / 96;
}

// A dpi of 0 or below counts as 96. At 96 DPI, a message 300 wide and 20 high gives a label from
// 20 to 320 across and 5 to 26 down, a client 340 wide, a bar from 30 to 46, and a client height
// of 58.
WindowLayout LayOutWindow(int dpi, int text_width, int text_height, int title_width) {
  if (dpi <= 0) dpi = 96;
  auto s = [dpi](int value) { return ScaleForDpi(value, dpi); };
  WindowLayout layout;
  const int margin = s(20);
  const int label_width = text_width > s(242) ? text_width : s(242);
  const int label_height = text_height > s(21) ? text_height : s(21);
  layout.label = {margin, s(5), margin + label_width, s(5) + label_height};
  layout.client_width = layout.label.right + margin > s(340) ? layout.label.right + margin : s(340);
  if (title_width + 2 * margin > layout.client_width) layout.client_width = title_width + 2 * margin;
  // The bar keeps the gap under the label and the margins of the 96-DPI layout.
  const int bar_top = layout.label.bottom + s(4) > s(30) ? layout.label.bottom + s(4) : s(30);
  layout.bar = {margin, bar_top, layout.client_width - margin, bar_top + s(16)};
  layout.client_height = layout.bar.bottom + s(12);
  return layout;
}

bool DrainSchedule::Due(std::uint32_t now) const { return TicksSince(last_, now) >= kInterval; }

// Only the newest waiting event is compared, so A, B, A queues three events while A, A queues one.
// When the queue is full, first_ advances past the oldest before the write.
void EventQueue::Push(Event event) {
  if (count_ != 0) {
    const Event& newest = events_[(first_ + count_ - 1) % kCapacity];
    if (newest.code == event.code && newest.window == event.window) return;
  }
  if (count_ == kCapacity) {
    first_ = (first_ + 1) % kCapacity;
    --count_;
  }
  events_[(first_ + count_) % kCapacity] = event;
  ++count_;
}

bool EventQueue::Pop(Event& event) {
  if (count_ == 0) return false;
  event = events_[first_];
  first_ = (first_ + 1) % kCapacity;
  --count_;
  return true;
}
