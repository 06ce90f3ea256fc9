/*
 * Finds, readies and checks the Unix socket through which this program reaches its host, and moves
 * newline-ended JSON lines over it. The path comes from TARNWICK_HOST or else a per-user default.
 * The default's folder is created private and its owner and mode are checked before connecting,
 * and any connection whose peer runs as another user is refused. sendLine and LineReader move
 * whole lines over a non-blocking socket within a deadline on the monotonic clock. readHostLine
 * sorts each line into an event, a reply by id, or an unreadable line, and hostRequest joins these
 * for one request and its reply on a fresh connection.
 */
#include "hostlink/host_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hostlink/host_state.h"

namespace tarnwick {

namespace {

// An unset variable gives "", so an unset one and an empty one count alike for the callers.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// "a/b/host.sock" gives "a/b", "/host.sock" gives "/", and a bare "host.sock" gives ".".
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the missing parents first, by recursion, each with mode 0700. EEXIST is accepted so a
// folder made by another process meanwhile passes; an existing non-folder throws.
void makeDirs(const std::string& dir) {
    if (dir.empty() || dir == "/" || dir == ".") return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw HostError(dir + " is not a folder");
        return;
    }
    makeDirs(parentOf(dir));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw HostError("cannot create " + dir + ": " + std::strerror(errno));
}

// lstat does not follow a symbolic link, so a link at this path fails the folder test. Mode bits
// 022 reject a folder that group or others can write.
void checkPrivateDir(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) throw HostError("cannot use " + dir + ": " + std::strerror(errno));
    // A shared place such as /tmp lets anyone make this folder first; never serve from one we do not own.
    if (!S_ISDIR(st.st_mode)) throw HostError("refusing to use " + dir + ": not a folder");
    if (st.st_uid != ::getuid()) throw HostError("refusing to use " + dir + ": owned by another user");
    if (st.st_mode & 022) throw HostError("refusing to use " + dir + ": others may write there");
}

// The check runs after mkdir as well, so a folder that already existed must pass it too.
void makePrivateDir(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw HostError("cannot create " + dir + ": " + std::strerror(errno));
    checkPrivateDir(dir);
}

// sun_path must hold the path and its terminating NUL; with the 108-byte sun_path of Linux, a
// 107-byte path is the longest taken.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        throw HostError("unusable host socket path (empty or longer than " +
                        std::to_string(sizeof addr.sun_path - 1) + " bytes): " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

}  // namespace

// Without XDG_RUNTIME_DIR the folder is per user by name: uid 1000 gives
// /tmp/tarnwick-1000/host.sock.
std::string defaultHostSocketPath() {
    std::string xdg = envOr("XDG_RUNTIME_DIR");
    if (!xdg.empty()) return xdg + "/tarnwick/host.sock";
    return "/tmp/tarnwick-" + std::to_string(::getuid()) + "/host.sock";
}

std::string hostSocketPath() {
    std::string env = envOr("TARNWICK_HOST");
    if (!env.empty()) return env;
    return defaultHostSocketPath();
}

// Only the default path's folder is made private and checked; a path set through TARNWICK_HOST
// just has its folders created.
void prepareSocketDir(const std::string& socketPath) {
    const std::string dir = parentOf(socketPath);
    if (socketPath == defaultHostSocketPath())
        makePrivateDir(dir);
    else
        makeDirs(dir);
}

// Monotonic milliseconds, so a change of the wall clock cannot stretch or cut a deadline; every
// deadline in this file is on this clock.
std::int64_t steadyMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ENOENT (no socket file) and ECONNREFUSED (nobody listening) mean no host runs; EAGAIN or
// EINPROGRESS on this non-blocking connect mean a full backlog. Both throw HostUnreachable with
// sent false, as nothing went out.
int connectHostSocket(const std::string& path) {
    sockaddr_un addr = addressOf(path);
    // Non-blocking from the start: a host that accepts no more connections (one that hangs, with its
    // queue of them full) refuses at once instead of holding the caller for good.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw HostError(std::string("cannot make a socket: ") + std::strerror(errno));
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        ::close(fd);
        if (err == ENOENT || err == ECONNREFUSED)
            throw HostUnreachable(std::string(kNoHostRunning) + " at " + path, kNoHostRunning, false);
        if (err == EAGAIN || err == EINPROGRESS)
            throw HostUnreachable("the host at " + path + " does not answer: it takes no more connections",
                                  "the host does not answer", false);
        throw HostError("cannot reach the host at " + path + ": " + std::strerror(err));
    }
    return fd;
}

// Reads the peer's credentials through SO_PEERCRED; false when the call fails or returns a short
// structure.
bool peerUser(int fd, unsigned& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    uid = cred.uid;
    return true;
}

int connectOwnHost(const std::string& path) {
    if (path == defaultHostSocketPath()) checkPrivateDir(parentOf(path));
    const int fd = connectHostSocket(path);
    unsigned uid = 0;
    // The socket is closed before the throw, so a refused host leaves no open descriptor behind.
    if (!peerUser(fd, uid) || uid != ::geteuid()) {
        ::close(fd);
        throw HostError("refusing the host at " + path + ": it runs as " +
                        (uid == ::geteuid() ? std::string("an unknown user") : "another user (" + std::to_string(uid) + ")"));
    }
    return fd;
}

// True when readable or when poll fails other than by EINTR; false only at the deadline. The time
// left is worked out again after each interruption, so signals do not lengthen the wait.
bool waitReadable(int fd, std::int64_t deadlineMs) {
    for (;;) {
        std::int64_t left = deadlineMs - steadyMs();
        if (left < 0) left = 0;
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return true;  // let the read report the failure
    }
}

// MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE. A full socket buffer is
// waited out with poll until the deadline; a send of 0 bytes or any other error means the host
// went away.
void sendLine(int fd, const std::string& line, std::int64_t deadlineMs) {
    std::string data = line + "\n";
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::int64_t left = deadlineMs - steadyMs();
            if (left <= 0)
                throw HostUnreachable("the host does not answer: it takes no more requests", "the host does not answer",
                                      false);
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left));
            continue;
        }
        throw HostUnreachable(std::string("the host went away: ") + (n < 0 ? std::strerror(errno) : "closed"),
                              "the host went away", false);
    }
}

// Checks each line ended in the newly appended text, then the unfinished tail, against cap. With
// cap 4 and lineStart 0, "abcde\n" has its newline at 5, and 5 - 0 > 4 fails.
bool linesWithinCap(const std::string& buf, std::size_t from, std::size_t& lineStart, std::size_t cap) {
    for (std::size_t nl = buf.find('\n', from); nl != std::string::npos; nl = buf.find('\n', nl + 1)) {
        if (nl - lineStart > cap) return false;
        lineStart = nl + 1;
    }
    return buf.size() - lineStart <= cap;
}

// True when a whole line has arrived or the socket has nothing more for now; false on end of
// stream, an error, or a line over the cap.
bool LineReader::fill(int fd) {
    if (overlong_) return false;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            // Drops text already read once it is at least half the buffer, shifting lineStart_
            // with it, so the buffer does not grow with every reply.
            if (pos_ > 0 && pos_ >= buf_.size() / 2) {
                buf_.erase(0, pos_);
                lineStart_ -= pos_;
                pos_ = 0;
            }
            const std::size_t from = buf_.size();
            buf_.append(chunk, static_cast<std::size_t>(n));
            if (!linesWithinCap(buf_, from, lineStart_, maxLine_)) {
                // Cuts back to the last whole line, so lines already complete can still be taken
                // by next; overlong_ makes every later fill fail.
                buf_.resize(lineStart_);
                overlong_ = true;
                return false;
            }
            // A whole line is what the caller waits for: once one is here, reading on would only end in
            // a read that finds nothing (a reply comes alone), one failed call for every reply. Whatever
            // else is waiting stays readable, so the loop's watch or the caller's next wait comes back.
            if (buf_.find('\n', from) != std::string::npos) return true;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Strips a trailing CR, so lines ended with CR LF read the same. Once all is read the buffer is
// emptied and the offsets reset.
bool LineReader::next(std::string& line) {
    auto nl = buf_.find('\n', pos_);
    if (nl == std::string::npos) return false;
    line.assign(buf_, pos_, nl - pos_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos_ = nl + 1;
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
        lineStart_ = 0;
    }
    return true;
}

// An object with a string "event" member is an event; if its args cannot be read, only fault is
// set, with the name cut to 40 characters. Anything else needs an "id" or "ok" member to count as
// a reply.
HostLine readHostLine(const std::string& line) {
    HostLine read;
    try {
        read.reply = parseJson(line);
    } catch (const JsonError& e) {
        read.unreadable = e.what();
        return read;
    }
    if (!read.reply.is_object()) {
        read.unreadable = "no JSON object";
        return read;
    }
    if (const Json* ev = jsonMember(read.reply, "event"); ev && ev->is_string()) {
        HostEvent e;
        e.name = ev->get<std::string>();
        try {
            if (const Json* a = jsonMember(read.reply, "args")) e.args = hostArgsFromJson(*a);
        } catch (const HostError& err) {
            read.fault = "event " + e.name.substr(0, 40) + " passed over (its arguments cannot be read: " +
                         err.what() + ")";
            return read;
        }
        read.event = std::move(e);
        return read;
    }
    const Json* rid = jsonMember(read.reply, "id");
    if (!rid && !jsonMember(read.reply, "ok")) {
        read.unreadable = "neither a reply nor an event";
        return read;
    }
    if (rid) read.replyId = jsonWhole(*rid);
    return read;
}

// One connection per request, closed by Closer on every path, including throws. Since the
// connection carries only this request, its id is always 1, and events or lines with other ids are
// passed over.
Json hostRequest(const std::string& path, Json req, int timeoutMs) {
    int fd = connectOwnHost(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const long long id = 1;
    req["id"] = id;
    const std::int64_t deadline = steadyMs() + timeoutMs;
    sendLine(fd, dumpJson(req), deadline);
    LineReader reader;
    for (;;) {
        std::string line;
        while (reader.next(line)) {
            HostLine read = readHostLine(line);
            if (!read.event && read.replyId == id) return std::move(read.reply);
        }
        if (!waitReadable(fd, deadline)) throw HostError("the host at " + path + " did not answer in time");
        bool open = reader.fill(fd);
        // A failed fill with no whole line left means the host closed the connection or the read
        // failed.
        if (!open && !reader.hasLine()) throw HostError("the host at " + path + " closed the connection");
    }
}

}  // namespace tarnwick
