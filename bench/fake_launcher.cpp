// Stands in for xdg-open in the benchmark: stamps each request on the monotonic
// clock into $VELKOR_BENCH_REQUEST_LOG and notes its pid in
// $VELKOR_BENCH_LAUNCHER_PIDS, then returns at once, or, with
// VELKOR_BENCH_LAUNCHER_HANGS=1, never.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (const char* path = std::getenv("VELKOR_BENCH_REQUEST_LOG")) {
        if (FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fclose(log);
        }
    }
    if (const char* path = std::getenv("VELKOR_BENCH_LAUNCHER_PIDS")) {
        if (FILE* pids = std::fopen(path, "a")) {
            std::fprintf(pids, "%ld\n", static_cast<long>(getpid()));
            std::fclose(pids);
        }
    }
    if (const char* hangs = std::getenv("VELKOR_BENCH_LAUNCHER_HANGS"); hangs && hangs[0] == '1') {
        // Ends with the command that started it, whatever name that gave it.
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            return 0;
        for (;;)
            pause();
    }
    return 0;
}
