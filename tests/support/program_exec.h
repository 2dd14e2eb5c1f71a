// The child's side of a test that runs the program: standard error goes to a file, then the program
// replaces the child. Call it in the child after fork.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

[[noreturn]] inline void ExecProgramChild(std::vector<std::string>& args, const std::string& errPath) {
    int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZORIX_PROGRAM));
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(ZORIX_PROGRAM, argv.data());
    _exit(127);
}
