/* Runs one command and reports its wall time, CPU time and peak RSS.
 * Usage: spawn RESULT_FILE PROGRAM ARGS...
 * A static, tiny spawner: a child's peak RSS counts the memory of whoever
 * started it, so a large parent (a script interpreter) would hide the tool's. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = vfork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return 2;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    FILE* f = fopen(argv[1], "w");
    if (!f) return 2;
    double wall = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    fprintf(f, "%.4f %.4f %ld %d\n", wall, cpu, ru.ru_maxrss, WEXITSTATUS(status));
    fclose(f);
    return 0;
}
