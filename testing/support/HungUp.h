#pragma once

// Whether the peer of the connected socket fd has hung up (an end of stream
// or a reset), waiting up to milliseconds (real time) for it; what it sent
// and the test has not read yet is left unread.
bool hungUp(int fd, int milliseconds);
