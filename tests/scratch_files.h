// What the library tables share: a library's text read whole, and a folder
// of this process's own for the files their rows read and write (the tests
// run in parallel, each in a process of its own), removed at exit with
// everything in it, the files the rows' programs made included.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

inline std::string file_text(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class ScratchFiles {
public:
    // The folder /tmp/calderwick-<kind>-XXXXXX.
    explicit ScratchFiles(const std::string &kind)
    {
        std::string name = "/tmp/calderwick-" + kind + "-XXXXXX";
        if (mkdtemp(name.data()))
            dir = name;
    }
    ~ScratchFiles()
    {
        if (DIR *folder = opendir(dir.c_str())) {
            while (const dirent *entry = readdir(folder))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    std::remove(path(entry->d_name).c_str());
            closedir(folder);
        }
        rmdir(dir.c_str());
    }
    ScratchFiles(const ScratchFiles &) = delete;
    ScratchFiles &operator=(const ScratchFiles &) = delete;

    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    std::string dir;
};
