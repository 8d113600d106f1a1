/*
 * Waits for the socket to become readable, then peeks one byte to tell an end of stream or reset
 * from pending data.
 */
#include "support/HungUp.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

bool hungUp(int fd, int milliseconds) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, milliseconds) != 1) return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}
