// tarnwick-pages-helper: every process of the station-info window's browser (its zygotes, the
// renderers they fork, its utility processes) starts through this small program, which then becomes
// Qt WebEngine's own helper (QtWebEngineProcess). It sets two things a page must not change:
// - a bound on the memory each of those processes may take, so that a page that eats memory ends its
//   own renderer long before the node's computer runs short (the browser loads the next page as usual);
// - where their own reports go: V8's out-of-memory report, Chromium's crash notes and the like would
//   otherwise land on the program's stderr, among its diagnostics. They go nowhere.
// The program to become is in TARNWICK_PAGES_PROCESS, set by the browser's module before it starts.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Private writable memory (the kernel's data limit: heaps, V8's pages, thread stacks) of one browser
// process. A look-up page's renderer takes some 110 MiB of it; what is resident stays below this plus
// the shared libraries (some 60 MiB), well under a gigabyte. The hard limit too: a page's process
// cannot raise it again.
constexpr rlim_t kDataLimit = rlim_t{512} << 20;

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    const char* real = std::getenv("TARNWICK_PAGES_PROCESS");
    if (!real || !*real) {
        std::fputs("tarnwick-pages-helper: runs only as the station-info window's browser helper\n", stderr);
        return 127;
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    const rlimit limit{kDataLimit, kDataLimit};
    ::setrlimit(RLIMIT_DATA, &limit);
    // The helper's own name as its first argument: it is what the process is known by.
    argv[0] = const_cast<char*>(real);
    ::execv(real, argv);
    return 127;
}
