// The child's side of a test that runs the program: standard error goes to a file, then the program
// replaces the child. Call it in the child after fork.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The save-memory folder given to a run that names none.
inline std::string NandOfRun(pid_t parent, pid_t child) {
    return "/tmp/zorix_nand_" + std::to_string(parent) + "_" + std::to_string(child);
}

[[noreturn]] inline void ExecProgramChild(std::vector<std::string>& args, const std::string& errPath) {
    int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZORIX_PROGRAM));
    for (std::string& a : args)
        argv.push_back(a.data());
    // a save memory of the run's own, unless the test names one (ProgramWait removes it)
    std::string nand = NandOfRun(getppid(), getpid());
    bool named = false;
    for (const std::string& a : args)
        named |= a == "--nand";
    if (!named) {
        argv.push_back(const_cast<char*>("--nand"));
        argv.push_back(nand.data());
    }
    // a headless run to a screenshot draws its last frames only, unless the test times frames or names
    // its own count (a picture that builds up over drawn frames, as a trail or a flare's fade, asks for more)
    bool headless = false, frames = false, drawChosen = false;
    for (const std::string& a : args) {
        headless |= a == "--headless";
        frames |= a == "--frames";
        drawChosen |= a == "--draw-last" || a == "--frame-stats";
    }
    if (headless && frames && !drawChosen) {
        argv.push_back(const_cast<char*>("--draw-last"));
        argv.push_back(const_cast<char*>("10"));
    }
    argv.push_back(nullptr);
    execv(ZORIX_PROGRAM, argv.data());
    _exit(127);
}

// Starts the program in a window on the X display given (its number, without the colon), drawn by the
// software renderer; its error output goes to errPath.
inline pid_t ProgramStartInWindow(const std::string& display, std::vector<std::string> args,
                                  const std::string& errPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (std::string e : {"DISPLAY=:" + display, std::string("WAYLAND_DISPLAY="),
                              std::string("LIBGL_ALWAYS_SOFTWARE=1")})
            putenv(strdup(e.c_str()));
        ExecProgramChild(args, errPath);
    }
    return pid;
}
