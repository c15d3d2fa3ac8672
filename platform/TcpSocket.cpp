/*
 * Opens outgoing TCP connections with a time-out: each address getaddrinfo returns is tried with a
 * non-blocking connect bounded by poll, and the first that connects is switched back to blocking
 * mode and returned.
 */
#include "platform/TcpSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

int ConnectTcp(const std::string& host, int port, int timeoutSec, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return -1;
  }
  int result = -1;
  error = "no address for " + host;
  // `error` always holds the latest failure, so when every address fails the reason reported is
  // the last address's.
  for (addrinfo* a = list; a && result < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // The time-out applies to each address: two unreachable addresses with timeoutSec 5 can take
      // up to 10 seconds.
      rc = ::poll(&p, 1, timeoutSec * 1000);
      if (rc == 0) {
        errno = ETIMEDOUT;
        rc = -1;
      } else if (rc > 0) {
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        // A completed non-blocking connect reports its outcome through SO_ERROR; copying it into
        // errno lets the shared failure path below format it.
        errno = soError;
        rc = soError == 0 ? 0 : -1;
      }
    }
    if (rc != 0) {
      error = "cannot connect to " + host + " port " + service + ": " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    result = fd;
  }
  ::freeaddrinfo(list);
  // Cleared on success so the caller sees no message left from an earlier address that failed.
  if (result >= 0) error.clear();
  return result;
}

void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
