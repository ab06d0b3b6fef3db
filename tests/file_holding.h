// A file of the tests' own, holding given bytes: a regular file for standard
// input, which the engine reads ahead and gives back.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

// A file holding `bytes`, opened for reading and writing at its start (its
// name already gone), or -1.
inline int file_holding(const std::string &bytes)
{
    char name[] = "/tmp/calderwick-fileXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return -1;
    unlink(name);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}
