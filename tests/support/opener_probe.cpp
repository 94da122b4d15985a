// Stands in for the desktop's opener in tests. Before anything else it writes what
// it inherited to the file named by $VELKOR_OPENER_RECORD: its pid, its first
// argument, its open descriptors, whether it leads its own session, and its
// blocked and ignored signals by number ("none" for none), and the variables the
// program sets for its toolkit ("unset" for unset). Named as a script's
// interpreter (#!), it then runs the script with /bin/sh; run directly with the
// argument "linger", it stays two seconds and then leaves a file "<record>.ended".
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string openDescriptors()
{
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                fds.push_back(std::atoi(entry->d_name));
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    std::string list;
    for (int fd : fds)
        list.append(list.empty() ? "" : " ").append(std::to_string(fd));
    return list;
}

// The signals of a mask from /proc/self/status, numbered from 1. glibc's posix_spawn
// leaves the C library's own signals (from 32 to below SIGRTMIN) ignored, which
// the C library of the started program takes over; no program can use them.
std::string signalList(const std::string& hex, bool skipReserved)
{
    const unsigned long long mask = std::strtoull(hex.c_str(), nullptr, 16);
    std::string list;
    for (int signal = 1; signal <= 64; ++signal)
        if ((mask >> (signal - 1)) & 1 && !(skipReserved && signal >= 32 && signal < SIGRTMIN))
            list.append(list.empty() ? "" : " ").append(std::to_string(signal));
    return list.empty() ? "none" : list;
}

void record(const std::string& path, const char* argument)
{
    std::string text = "pid " + std::to_string(getpid()) + "\nargument " + (argument ? argument : "")
        + "\nfds " + openDescriptors() + "\nsession "
        + (getsid(0) == getpid() ? "leader" : "inherited") + "\n";
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"}) {
        const char* value = std::getenv(name);
        text += std::string(name) + " " + (value ? value : "unset") + "\n";
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0)
            text += "blocked " + signalList(line.substr(7), false) + "\n";
        else if (line.rfind("SigIgn:", 0) == 0)
            text += "ignored " + signalList(line.substr(7), true) + "\n";
    }
    // Written aside and renamed, so that a reader never sees half a record.
    const std::string partial = path + ".partial";
    std::ofstream(partial) << text;
    std::rename(partial.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (const char* path = std::getenv("VELKOR_OPENER_RECORD"))
        record(path, argc >= 2 ? argv[1] : nullptr);
    if (argc >= 3) {
        argv[0] = const_cast<char*>("/bin/sh");
        execv("/bin/sh", argv);
        return 127;
    }
    if (argc == 2 && !std::strcmp(argv[1], "linger")) {
        sleep(2);
        if (const char* path = std::getenv("VELKOR_OPENER_RECORD"))
            std::ofstream(std::string(path) + ".ended") << "ended\n";
    }
    return 0;
}
