// vx-stalling-proxy SOCKET_PATH: the stalling proxy as a program of its own, for the shell tests.
// Prints the port it listens on (127.0.0.1) as its first line; then SIGUSR1 stalls it, SIGUSR2
// resumes it, and SIGTERM or SIGINT ends it. Each stall and resume, once in force, is confirmed by
// a line "stalled" or "resumed", so that a script can wait for it before it goes on.
#include "tests/support/StallingProxy.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vx-stalling-proxy SOCKET_PATH\n", stderr);
        return 2;
    }
    // Taken by sigwait below rather than by handlers: blocked before the proxy's thread starts,
    // which inherits the mask, so that every one reaches this thread.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vx::test::StallingProxy proxy(argv[1]);
    std::printf("%d\n", proxy.port());
    std::fflush(stdout);
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            return 1;
        if (signal == SIGUSR1) {
            proxy.Stall();
            std::puts("stalled");
        } else if (signal == SIGUSR2) {
            proxy.Resume();
            std::puts("resumed");
        } else {
            return 0; // the proxy closes every connection as it goes
        }
        std::fflush(stdout);
    }
}
