// Notice of mount-table changes (a device inserted and mounted, a share mounted):
// Fd() becomes ready (priority) whenever the table changes; the caller then reads the
// new table (ReadSystemMountTable) and compares. One thread uses an instance.
#pragma once

namespace platform {

class TMountWatch {
 public:
  TMountWatch() = default;
  ~TMountWatch() { Close(); }
  TMountWatch(const TMountWatch&) = delete;
  TMountWatch& operator=(const TMountWatch&) = delete;

  // 0 or errno.
  int Open();
  void Close();
  // Wait on it with TWaitItem{Fd(), /*Priority=*/true}.
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

}  // namespace platform
