// The idle benchmark's reference (scripts/bench_idle.sh): a Qt Widgets hello world, one label shown,
// on the same platform plugin as the tool box beside it, that does the work the tool box must do at
// rest and no more, as plainly as it can be done: every tenth of a second it asks its host the four
// questions of the tools' transmitter monitors, and every second the sixteen of their once-a-second
// polls, each a request line, then a wait for its reply and its reading, on one Unix socket. So it
// wakes as often and calls the host as often as the tool box at rest, and costs what that costs this
// machine.
//
//   tarnwick-idle-reference SOCKET

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fd = -1;
long long nextId = 1;

// One call: the request line, then the reply line read through to its end.
bool call(const char* link, const char* op, const char* args) {
    const std::string line = std::string(R"({"link":")") + link + R"(","op":")" + op + R"(","args":)" + args +
                             R"(,"id":)" + std::to_string(nextId++) + "}\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::write(fd, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    char buf[256];
    for (;;) {
        // Waits for the reply alone: a read that blocks would also be woken, for nothing, when the
        // host takes the request off the socket.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (std::memchr(buf, '\n', static_cast<std::size_t>(n))) return true;
    }
}

struct Call {
    const char* link;
    const char* op;
    const char* args;
};

// What the tools ask at rest, as the host's log of the tool box at rest shows it.
const std::vector<Call> kEveryTenth = {{"Form12", "IsTransmitting", "[]"},
                                       {"Form12", "SetPTT", "[false]"},
                                       {"Form12", "SetBusy", "[false]"},
                                       {"Form3", "IsTransmitting", "[]"}};
const std::vector<Call> kEverySecond = {{"Form12", "SetPTT", "[false]"},
                                        {"Form3", "IsCarrierDetected", "[]"},
                                        {"Form3", "IsCarrierDetected", "[]"},
                                        {"Form3", "IsCarrierDetected", "[]"},
                                        {"Form3", "IsCarrierDetected", "[]"},
                                        {"Form3", "IsCarrierDetected", "[]"},
                                        {"Form3", "IsLinkActive", "[]"},
                                        {"Form3", "IsLinkActive", "[]"},
                                        {"Form3", "IsReceiving", "[]"},
                                        {"Form3", "IsReceiving", "[]"},
                                        {"Form3", "IsReceiving", "[]"},
                                        {"Form4", "IsReceiving", "[]"},
                                        {"Form6", "GetConnectedCount", "[]"},
                                        {"Form6", "IsConnectedTo", R"(["CONFERENCIA 1"])"},
                                        {"Form6", "IsConnectedTo", R"(["CONFERENCIA 2"])"},
                                        {"Form6", "IsConnectedTo", R"(["CONFERENCIA 3"])"}};

void callAll(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
        if (!call(c.link, c.op, c.args)) {
            std::fprintf(stderr, "tarnwick-idle-reference: the host did not answer\n");
            QApplication::exit(1);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
        return 2;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "tarnwick-idle-reference: cannot connect to %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    QLabel label(QStringLiteral("Hello world"));
    label.show();
    QTimer tenth;
    QObject::connect(&tenth, &QTimer::timeout, [] { callAll(kEveryTenth); });
    tenth.start(100);
    QTimer second;
    QObject::connect(&second, &QTimer::timeout, [] { callAll(kEverySecond); });
    second.start(1000);
    return QApplication::exec();
}
