// Runs of the program over a copy of the sample disc with one of its files damaged (cut in half, zeroed,
// random bytes over its middle, missing or emptied), and the files the game opens on a run over the
// intact disc.
#pragma once
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tools/lib/sample_disc.h"

namespace damaged_disc {

namespace fs = std::filesystem;

enum class Damage { Cut, Zeroed, Random, Missing, Emptied };

// The sample disc, built once per test process.
inline const fs::path& MasterDisc() {
    static const fs::path dir = [] {
        const fs::path d = ProgramTempPath("master_disc");
        std::error_code ec;
        fs::remove_all(d, ec);
        std::string error;
        EXPECT_TRUE(SampleDisc_Build(ZORIX_CONTENT_DIR, d.string(), &error)) << error;
        return d;
    }();
    return dir;
}

// The disc's listing: every file, relative to the disc, sorted.
inline std::vector<std::string> DiscFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(MasterDisc()))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), MasterDisc()).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

inline void Damage_Apply(const fs::path& file, Damage d) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    switch (d) {
    case Damage::Cut:
        bytes.resize(bytes.size() / 2);
        break;
    case Damage::Zeroed:
        std::fill(bytes.begin(), bytes.end(), 0);
        break;
    case Damage::Random: {
        std::mt19937 rng(7);
        for (size_t i = bytes.size() / 4; i < std::max(bytes.size() / 4 + 1, bytes.size() * 3 / 4) && i < bytes.size();
             ++i)
            bytes[i] = char(rng());
        break;
    }
    case Damage::Missing:
        fs::remove(file);
        return;
    case Damage::Emptied:
        bytes.clear();
        break;
    }
    // a new file in its place: the copy's files are links to the master disc's
    fs::remove(file);
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A every 6 frames from the first page on: the pages, the logo and the title go by, the first mission
// runs from about frame 560 (at 20 frames a second).
inline std::string PressAThroughout() {
    std::string s;
    for (int f = 66; f <= 1000; f += 6)
        s += std::to_string(f) + " press btn_a\n" + std::to_string(f + 2) + " release btn_a\n";
    return s;
}

// How a run is played: its input script, its frame rate and length, and options of its own (a save
// folder, a language, a top-level object).
struct RunPlan {
    explicit RunPlan(std::string inputScript, int framesPerSecond = 20, int frameCount = 700,
                     std::vector<std::string> more = {})
        : script(std::move(inputScript)), fps(framesPerSecond), frames(frameCount), options(std::move(more)) {}
    std::string script;
    int fps;
    int frames;
    std::vector<std::string> options;
};

// Only the last picture is looked at (the city in view, or the error page's text): a few frames are drawn.
// Each frame's disc reads are done before the next (--fps headless), so the mission runs from about frame
// 560 however loaded the machine, and the game has opened every file it opens on the way (by frame 580)
// well before the run's end at 700; the rest shows the mission running, the city in view.
// The error page stays for good once shown: the run leaves 3 s after the damage is found (a page of the
// first second's damage shows once the boot shows pictures).
inline std::vector<std::string> RunArgs(const fs::path& disc, const RunPlan& plan, const std::string& png) {
    std::vector<std::string> args = {"--headless", "--uncapped", "--fps", std::to_string(plan.fps),
                                     "--frames", std::to_string(plan.frames), "--draw-last", "3",
                                     "--leave-after-damage", std::to_string(3 * plan.fps),
                                     "--disc", disc.string(), "--input", plan.script, "--screenshot", png,
                                     "--verbose"};
    args.insert(args.end(), plan.options.begin(), plan.options.end());
    return args;
}

// A copy of the sample disc whose files are hard links to the master's (damage replaces a file, never
// writes through a link).
inline void CopyDisc(const fs::path& to, std::error_code& ec) {
    fs::remove_all(to, ec);
    fs::copy(MasterDisc(), to, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
}

// One run over a copy of the disc with each of `files` damaged; its picture goes to png.
inline ProgramRun RunDamaged(const std::vector<std::string>& files, Damage damage, const RunPlan& plan,
                             const std::string& png) {
    const fs::path disc = ProgramTempPath("damaged_disc");
    std::error_code ec;
    CopyDisc(disc, ec);
    EXPECT_FALSE(ec) << ec.message();
    for (const std::string& file : files) Damage_Apply(disc / file, damage);
    const ProgramRun r = ProgramRunOnce(RunArgs(disc, plan, png), "damaged");
    fs::remove_all(disc, ec);
    return r;
}
inline ProgramRun RunDamaged(const std::string& file, Damage damage, const std::string& script,
                             const std::string& png) {
    return RunDamaged(std::vector<std::string>{file}, damage, RunPlan{script}, png);
}

// The files of the disc that the game opens on the run over the intact disc (inotify's open events on
// each folder). Damage to a file the game never opens cannot change the run: those runs would only
// repeat the intact one. A missing file changes the disc's listing, but the game asks the listing only
// for a file it opens (and for the start files the disc check looks for, all opened at the boot).
inline std::set<std::string> FilesOpenedOnTheIntactRun(const RunPlan& plan) {
    const fs::path disc = ProgramTempPath("intact_disc");
    std::error_code ec;
    CopyDisc(disc, ec);
    EXPECT_FALSE(ec) << ec.message();
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::vector<std::pair<int, std::string>> folders; // watch, folder relative to the disc
    auto watch = [&](const fs::path& dir, const std::string& rel) {
        const int w = inotify_add_watch(fd, dir.c_str(), IN_OPEN);
        EXPECT_GE(w, 0) << dir;
        folders.emplace_back(w, rel);
    };
    watch(disc, "");
    for (const auto& e : fs::recursive_directory_iterator(disc))
        if (e.is_directory()) watch(e.path(), fs::relative(e.path(), disc).generic_string() + "/");
    const std::string png = ProgramTempPath("intact.png");
    const ProgramRun r = ProgramRunOnce(RunArgs(disc, plan, png), "intact");
    unlink(png.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> opened;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(at);
            EXPECT_FALSE(ev->mask & IN_Q_OVERFLOW);
            if (ev->len > 0 && !(ev->mask & IN_ISDIR))
                for (const auto& [w, rel] : folders)
                    if (w == ev->wd) opened.insert(rel + ev->name);
            at += sizeof(inotify_event) + ev->len;
        }
    }
    close(fd);
    fs::remove_all(disc, ec);
    return opened;
}
inline std::set<std::string> FilesOpenedOnTheIntactRun(const std::string& script) {
    return FilesOpenedOnTheIntactRun(RunPlan{script});
}

// The input script of the runs to the credits: 2 through the pages and on the title (the credits are
// loaded from about frame 500).
inline std::string PressTwoThroughout() {
    std::string s;
    for (int f = 66; f <= 600; f += 6)
        s += std::to_string(f) + " press btn_2\n" + std::to_string(f + 2) + " release btn_2\n";
    return s;
}

} // namespace damaged_disc
