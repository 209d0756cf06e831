#pragma once

namespace tarvik {

// A wake-up object for poll(): Signal() makes it readable until Clear().
class EventFd {
  public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Signal();
    void Clear();

  private:
    int m_fd = -1;
};

}  // namespace tarvik
