#pragma once
// The parts of the progress window that are arithmetic and bookkeeping.

#include <cstddef>
#include <cstdint>

// The bar position for a percentage from 0 to 100: rounded to the nearest
// integer, a value halfway between two integers going to the even one.
std::int32_t ProgressPosition(float percent);

struct Placement {
  int x, y, width, height;
};

// A window of the given outer size centred on a screen, cut to the screen's
// size where it is larger.
Placement CentreOnScreen(int width, int height, int screen_width, int screen_height);

// Where the progress window's parts go at a display scale, in pixels of the
// client area: every size of the 96-DPI layout scaled by dpi / 96, the label
// widened and heightened where the message, as the font for that scale draws
// it, needs more (the window widening with it), so that no language is cut;
// the window widened too where the title, as the caption's font draws it,
// needs more than its width less the margins.
struct Box {
  int left, top, right, bottom;
};
struct WindowLayout {
  int client_width, client_height;
  Box label, bar;
};
WindowLayout LayOutWindow(int dpi, int text_width, int text_height, int title_width = 0);

// `value` pixels at 96 DPI in pixels at `dpi`, rounded to the nearest (sizes
// of a window: a few thousand pixels at the most).
int ScaleForDpi(int value, int dpi);

// When the window is drained of its messages while the unpacking goes on:
// often enough that a message waits no longer than a person notices, rarely
// enough that the queue costs nothing next to the unpacking. Times are
// Windows' 32-bit tick count, which wraps after 49.7 days.
class DrainSchedule {
 public:
  static constexpr std::uint32_t kInterval = 50;  // ms
  bool Due(std::uint32_t now) const;
  void Drained(std::uint32_t now) { last_ = now; }

 private:
  std::uint32_t last_ = 0;
};

// Window events in the order they happened. An event equal to the newest one
// still waiting is not queued again. Events are only ever discarded by the
// drain, so the queue holds what a few messages produce; when it is full the
// oldest event makes room.
class EventQueue {
 public:
  struct Event {
    std::int32_t code;
    std::int32_t window;
  };

  void Push(Event event);
  // Takes the oldest event into `event`; false when there is none.
  bool Pop(Event& event);

 private:
  static constexpr std::size_t kCapacity = 64;
  Event events_[kCapacity] = {};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};
