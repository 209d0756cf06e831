#pragma once

namespace tarvik {

// A wake-up object for poll(): Signal() makes it readable until Clear().
class EventFd {
  public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal();
    void Clear();

  private:
    int fd_ = -1;
};

}  // namespace tarvik
