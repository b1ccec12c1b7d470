// Starts a program and measures, from the moment it is started, how long until a pixel of the
// screen shows a given colour (the boot placeholder's), then the memory of the whole process tree.
// Usage: startup_probe --rgb RRGGBB --x X --y Y [--settle-ms N] [--timeout-ms N] -- PROGRAM ARGS...
// Prints: "visible_ms=<ms>" and "pss_kb=<kB>" (proportional set size of the program and every
// descendant, read after the settle time), then ends the tree.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::map<int, int> parent_map() {
    std::map<int, int> parents;
    FILE* ps = popen("ps -e -o pid=,ppid=", "r");
    if (!ps) return parents;
    int pid = 0;
    int ppid = 0;
    while (std::fscanf(ps, "%d %d", &pid, &ppid) == 2) parents[pid] = ppid;
    pclose(ps);
    return parents;
}

std::set<int> process_tree(int root) {
    const auto parents = parent_map();
    std::set<int> tree{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [pid, ppid] : parents)
            if (tree.count(ppid) && !tree.count(pid)) grew = tree.insert(pid).second || grew;
    }
    return tree;
}

long pss_kb(int pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 16, '\n');
    }
    return 0;
}

// Browsers may shift a colour by a step or two (colour management), so allow a little.
bool close_colour(unsigned long a, unsigned long b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const long da = static_cast<long>((a >> shift) & 0xff) - static_cast<long>((b >> shift) & 0xff);
        if (da < -3 || da > 3) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long rgb = 0;
    int x = 0;
    int y = 0;
    int settle_ms = 3000;
    int timeout_ms = 30000;
    int program = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            program = i + 1;
            break;
        }
        if (i + 1 >= argc) break;
        if (arg == "--rgb")
            rgb = std::strtoul(argv[++i], nullptr, 16);
        else if (arg == "--x")
            x = std::atoi(argv[++i]);
        else if (arg == "--y")
            y = std::atoi(argv[++i]);
        else if (arg == "--settle-ms")
            settle_ms = std::atoi(argv[++i]);
        else if (arg == "--timeout-ms")
            timeout_ms = std::atoi(argv[++i]);
    }
    if (program == 0 || program >= argc) {
        std::fprintf(stderr, "usage: startup_probe --rgb RRGGBB --x X --y Y -- PROGRAM ARGS...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: no display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);

    const auto started = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[program], argv + program);
        _exit(127);
    }

    long visible_ms = -1;
    while (Clock::now() - started < std::chrono::milliseconds(timeout_ms)) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image) {
            const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
            XDestroyImage(image);
            if (close_colour(pixel, rgb)) {
                visible_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("visible_ms=%ld\n", visible_ms);

    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    long total = 0;
    for (int pid : process_tree(child)) total += pss_kb(pid);
    std::printf("pss_kb=%ld\n", total);
    std::fflush(stdout);

    for (int pid : process_tree(child)) kill(pid, SIGTERM);
    kill(-child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    XCloseDisplay(display);
    return visible_ms < 0 ? 1 : 0;
}
