// Which browser module and helper programs the station-info window's view takes: only files that no
// other user can have put there or changed. The cases are made for real (owners, modes, access lists
// made with setfacl, accounts of the machine) and judged as a program of the test's own user or of
// another account would judge them; what each case must come to is written in it. And what the
// browser's start leaves in the environment for the programs started after it: what it found there.

// The tools first: Qt's keywords would clash with names in them.
#include "conference/station_info.h"
#include "support/tool_surroundings.h"

#include <acl/libacl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLibraryInfo>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/webengine/file_rights.h"
#include "platform/webengine/page_engine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/form_view.h"
#include "ui/own_process.h"
#include "ui/page_view.h"
#include "ui/test_app.h"
#include "ui/view_manager.h"

extern char** environ;

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<Account> account(const std::string& name) {
    const passwd* p = ::getpwnam(name.c_str());
    if (!p) return std::nullopt;
    return Account{p->pw_name, p->pw_uid, p->pw_gid};
}

// The lines of a file of the account database, split at ":".
std::vector<std::vector<std::string>> fields(const char* file) {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, ':');) f.push_back(field);
        out.push_back(f);
    }
    return out;
}

// The accounts that have the group, as their primary group or as listed members, as the text of
// /etc/passwd and /etc/group says: what a case needs of this machine, read apart from the program.
std::vector<std::string> accountsOfGroup(gid_t gid) {
    std::vector<std::string> names;
    const std::string id = std::to_string(gid);
    for (const auto& f : fields("/etc/passwd"))
        if (f.size() > 3 && f[3] == id) names.push_back(f[0]);
    for (const auto& f : fields("/etc/group"))
        if (f.size() > 3 && f[2] == id) {
            std::stringstream members(f[3]);
            for (std::string m; std::getline(members, m, ',');) names.push_back(m);
        }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Runs a program and waits for it; its stderr, or why it could not run, in `err`.
bool run(std::vector<std::string> argv, std::string* err) {
    TempDir dir;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *err = argv[0] + ": " + std::strerror(spawned);
        return false;
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *err = dir.read("err");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folders of a case: the program's and another, each 0700, with what the case makes in them,
// all of it the account's the program runs as.
struct Tree {
    std::string top, program, elsewhere;
    Account as;
    std::string skip = "";     // set when the case cannot be made for real here
    std::string libexec = "";  // Qt's folder of its helper programs

    // A case's text with the folders' marks replaced by their paths.
    std::string in(std::string text) const {
        for (const auto& [mark, path] :
             {std::pair{"PROGRAM", program}, {"ELSEWHERE", elsewhere}, {"LIBEXEC", libexec}, {"TOP", top}})
            if (auto at = text.find(mark); at != std::string::npos) text.replace(at, std::string(mark).size(), path);
        return text;
    }

    void own(const std::string& path, uid_t uid, gid_t gid) const {
        ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path << ": " << std::strerror(errno);
    }
    void mode(const std::string& path, int m) const { fs::permissions(path, static_cast<fs::perms>(m)); }
    // The module, or a program, in a folder.
    void put(const std::string& folder, const std::string& name = "m.so", int m = 0644) const {
        std::ofstream(folder + "/" + name) << "#!/bin/sh\n";
        own(folder + "/" + name, as.uid, as.gid);
        mode(folder + "/" + name, m);
    }
    void link(const std::string& from, const std::string& to) const {
        put(to);
        fs::create_symlink(to + "/m.so", from + "/m.so");
        own(from + "/m.so", as.uid, as.gid);
    }
    // An access list entry, made as an operator would make it; a file system without access lists
    // leaves the case to be skipped, with setfacl's words.
    void acl(const std::string& path, const std::string& entries) {
        std::string err;
        if (!run({"setfacl", "-m", entries, path}, &err)) skip = "no access list could be made here: " + err;
    }
};

// The two folders in a fresh one, which another account can reach.
Tree treeIn(const TempDir& dir, const Account& as) {
    const std::string top = fs::canonical(dir.path()).string();
    Tree tree{.top = top, .program = top + "/program", .elsewhere = top + "/elsewhere", .as = as};
    fs::permissions(top, static_cast<fs::perms>(0755));
    for (const std::string& folder : {tree.program, tree.elsewhere}) {
        fs::create_directory(folder);
        tree.mode(folder, 0700);
        tree.own(folder, as.uid, as.gid);
    }
    return tree;
}

// The verdict on a file, as the program would take it: where it leads, or why it is not taken.
struct Verdict {
    std::string path, why, skip;
};

Verdict verdictOn(const std::string& name) {
    const CheckedFile checked = checkedFile(QString::fromStdString(name), true);
    return {checked.path.toStdString(), checked.why.toStdString(), {}};
}

// The verdict as a program of `who` would take it, in a child process with that account's user and
// group and no other. `daemonLists`: where /etc/group lists that member in the group daemon, in a
// mount namespace of the child's own, so the machine's accounts stay as they are.
Verdict verdictAs(const Account& who, const std::string& name, const std::string& daemonLists = {}) {
    TempDir dir;
    if (!daemonLists.empty()) {
        std::ifstream in("/etc/group");
        std::ofstream out(dir.file("group"));
        bool listed = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("daemon:", 0) == 0 && std::count(line.begin(), line.end(), ':') == 3) {
                line += (line.back() == ':' ? "" : ",") + daemonLists;
                listed = true;
            }
            out << line << "\n";
        }
        if (!listed) return {{}, {}, "/etc/group has no group daemon"};
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {{}, {}, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        auto say = [&](const std::string& text) {
            (void)!::write(pipeFds[1], text.data(), text.size());
            ::_exit(0);
        };
        if (!daemonLists.empty()) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(dir.file("group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
                say(std::string("skip\nno mount namespace of its own for the test: ") + std::strerror(errno));
            const group* g = ::getgrnam("daemon");
            bool seen = false;
            for (char** m = g ? g->gr_mem : nullptr; m && *m; ++m) seen = seen || daemonLists == *m;
            if (!seen) say("skip\nthe account database here is not read from /etc/group");
        }
        if (::setgroups(0, nullptr) != 0 || ::setresgid(who.gid, who.gid, who.gid) != 0 ||
            ::setresuid(who.uid, who.uid, who.uid) != 0)
            say(std::string("skip\nno rights to run as ") + who.name + ": " + std::strerror(errno));
        if (::access(fs::path(name).parent_path().c_str(), X_OK) != 0)
            say("skip\n" + who.name + " cannot reach " + name);
        const Verdict v = verdictOn(name);
        say("verdict\n" + v.path + "\n" + v.why);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) said.append(buffer, n);
        else if (errno != EINTR) break;
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> lines;
    std::stringstream s(said);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    if (lines.size() >= 2 && lines[0] == "skip") return {{}, {}, lines[1]};
    if (lines.empty() || lines[0] != "verdict") return {{}, "the child said: " + said, {}};
    lines.resize(3);
    return {lines[1], lines[2], {}};
}

// What a case needs of this machine's accounts.
enum class Group { Any, Alone, Shared };

struct Case {
    const char* name;
    const char* as = "";  // the account the program runs as; "" for the test's own user
    std::function<void(Tree&)> make;
    const char* taken = "";  // the file taken, in the test's folder; "" for none
    const char* why = "";    // why not, PROGRAM and ELSEWHERE standing for the two folders
    bool asRoot = false;     // giving a file away takes root's rights (so does running as another account)
    Group group = Group::Any;      // whether that account's group is its alone, or others' too
    const char* daemonLists = "";  // a member the group daemon lists for the case
};

class ModuleRights : public ::testing::TestWithParam<Case> {};

TEST_P(ModuleRights, OnlyAModuleNoOtherUserCanHaveChangedIsTaken) {
    const Case& c = GetParam();
    if ((c.asRoot || *c.as) && ::geteuid() != 0) GTEST_SKIP() << "making this case takes root's rights";
    const passwd* self = ::getpwuid(::geteuid());
    const std::optional<Account> as = account(*c.as ? c.as : self ? self->pw_name : "");
    if (!as) GTEST_SKIP() << "this machine has no account " << (*c.as ? c.as : "of the test's user");
    const std::vector<std::string> ofGroup = accountsOfGroup(as->gid);
    const bool alone = std::all_of(ofGroup.begin(), ofGroup.end(), [&](const auto& n) { return n == as->name; });
    if ((c.group == Group::Alone && !alone) || (c.group == Group::Shared && alone))
        GTEST_SKIP() << "on this machine the group " << as->gid << " of " << as->name << " is "
                     << (alone ? "" : "not ") << "that account's alone";

    TempDir dir;
    Tree tree = treeIn(dir, *as);
    c.make(tree);
    if (HasFatalFailure()) return;
    if (!tree.skip.empty()) GTEST_SKIP() << tree.skip;
    const std::string module = tree.program + "/m.so";
    const Verdict v = *c.as ? verdictAs(*as, module, c.daemonLists) : verdictOn(module);
    if (!v.skip.empty()) GTEST_SKIP() << v.skip;
    EXPECT_EQ(v.path, *c.taken ? tree.top + "/" + c.taken : "");
    EXPECT_EQ(v.why, tree.in(c.why));
}

// To nobody, and to nogroup: an account and a group of others on every Debian machine.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The module beside the program, the modes of its folder and of itself.
std::function<void(Tree&)> beside(int folder, int file) {
    return [=](Tree& t) {
        t.put(t.program, "m.so", file);
        t.mode(t.program, folder);
    };
}
// A link beside the program to the module in the other folder, with the modes of the three.
std::function<void(Tree&)> linked(int programFolder, int otherFolder, int file) {
    return [=](Tree& t) {
        t.link(t.program, t.elsewhere);
        t.mode(t.program, programFolder);
        t.mode(t.elsewhere, otherFolder);
        t.mode(t.elsewhere + "/m.so", file);
    };
}
// The module beside the program, its file (or its folder) with an access list entry made by setfacl.
std::function<void(Tree&)> listed(const char* entries, bool onFolder = false) {
    return [=](Tree& t) {
        t.put(t.program);
        t.acl(onFolder ? t.program : t.program + "/m.so", entries);
    };
}
// The module beside the program, the file or the folder given to another owner.
std::function<void(Tree&)> owned(bool folder, uid_t uid, gid_t gid, int mode) {
    return [=](Tree& t) {
        t.put(t.program, "m.so", mode);
        if (folder) t.mode(t.program, mode | 0111);
        t.own(folder ? t.program : t.program + "/m.so", uid == 0 ? t.as.uid : uid, gid);
    };
}

INSTANTIATE_TEST_SUITE_P(
    StationInfo, ModuleRights,
    ::testing::Values(
        Case{.name = "BesidePrivate", .make = beside(0700, 0644), .taken = "program/m.so"},
        Case{.name = "BesideReadableByAll", .make = beside(0755, 0755), .taken = "program/m.so"},
        Case{.name = "NoneBeside", .make = [](Tree& t) { t.put(t.elsewhere); }, .why = "PROGRAM/m.so was not found"},
        Case{.name = "AFolderByItsName",
             .make = [](Tree& t) { fs::create_directory(t.program + "/m.so"); },
             .why = "PROGRAM/m.so is not a file"},
        Case{.name = "FolderOthersMayWriteTo", .make = beside(0777, 0644), .why = "others may write to PROGRAM"},
        Case{.name = "FileOthersMayWriteTo", .make = beside(0700, 0666), .why = "others may write to PROGRAM/m.so"},
        // The folder above the program's: the tree below it could be put in place of the program's.
        Case{.name = "FolderAboveOthersMayWriteTo",
             .make =
                 [](Tree& t) {
                     t.put(t.program);
                     t.mode(t.top, 0777);
                 },
             .why = "others may write to TOP"},
        Case{.name = "LinkToAPrivateFolder", .make = linked(0700, 0700, 0644), .taken = "elsewhere/m.so"},
        Case{.name = "LinkInAFolderOthersMayWriteTo",
             .make = linked(0777, 0700, 0644),
             .why = "others may write to PROGRAM"},
        Case{.name = "LinkIntoAFolderOthersMayWriteTo",
             .make = linked(0700, 0777, 0644),
             .why = "others may write to ELSEWHERE"},
        Case{.name = "LinkToAFileOthersMayWriteTo",
             .make = linked(0700, 0700, 0666),
             .why = "others may write to ELSEWHERE/m.so"},
        Case{.name = "FileOfAnotherUser",
             .make = owned(false, kNobody, kNogroup, 0644),
             .why = "PROGRAM/m.so is owned by another user",
             .asRoot = true},
        Case{.name = "FolderOfAnotherUser",
             .make = owned(true, kNobody, kNogroup, 0644),
             .why = "PROGRAM is owned by another user",
             .asRoot = true},
        // Debian's own group for each user, with its umask of 002 (root's group is root's alone too).
        Case{.name = "FolderAndFileTheUsersOwnGroupMayWriteTo",
             .make = beside(0775, 0664),
             .taken = "program/m.so",
             .group = Group::Alone},
        Case{.name = "FolderAnotherGroupMayWriteTo",
             .make = owned(true, 0, kNogroup, 0664),
             .why = "others may write to PROGRAM: the group nogroup is not the user's alone",
             .asRoot = true},
        Case{.name = "FileAnotherGroupMayWriteTo",
             .make = owned(false, 0, kNogroup, 0664),
             .why = "others may write to PROGRAM/m.so: the group nogroup is not the user's alone",
             .asRoot = true},
        // Access lists: the mode shows no more than the group's write bit (the list's mask).
        Case{.name = "FileWhoseAccessListLetsAnotherUserWrite",
             .make = listed("u:nobody:rw"),
             .why = "others may write to PROGRAM/m.so: its access list lets the user nobody write"},
        Case{.name = "FolderWhoseAccessListLetsAnotherGroupWrite",
             .make = listed("g:nogroup:rwx", true),
             .why = "others may write to PROGRAM: its access list lets the group nogroup write"},
        Case{.name = "AccessListWriteForAnotherUserMaskedOff",
             .make = listed("u:nobody:rw,m::r"),
             .taken = "program/m.so"},
        // A program of another account: its own files, its own group, and a group it shares.
        Case{.name = "AnotherUsersOwnFolderAndFile", .as = "daemon", .make = beside(0755, 0644), .taken = "program/m.so"},
        Case{.name = "AnotherUsersFolderAndFileItsOwnGroupMayWriteTo",
             .as = "daemon",
             .make = beside(0775, 0664),
             .taken = "program/m.so",
             .group = Group::Alone},
        // nogroup is the primary group of sync and _apt too, which its member list never names.
        Case{.name = "FolderOfTheUsersGroupThatIsAnotherAccountsPrimaryGroup",
             .as = "nobody",
             .make = beside(0775, 0644),
             .why = "others may write to PROGRAM: the group nogroup is not the user's alone",
             .group = Group::Shared},
        Case{.name = "FolderOfTheUsersGroupThatListsAnotherMember",
             .as = "daemon",
             .make = beside(0775, 0644),
             .why = "others may write to PROGRAM: the group daemon is not the user's alone",
             .group = Group::Alone,
             .daemonLists = "nobody"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The programs the browser's processes run, found where Qt WebEngine would take its own from and
// beside the module (ELSEWHERE here), and taken by the same rule. LIBEXEC is Qt's own folder.
struct HelperCase {
    const char* name;
    std::vector<const char*> processPlaces;
    int programFolder = 0700;
    int besideProgram = 0;  // the mode of a QtWebEngineProcess beside the program; 0 for none
    int starter = 0755;     // the mode of tarnwick-pages-helper beside the module
    const char* process = "";  // the helpers taken; "" for none
    const char* starterTaken = "";
    const char* why = "";
};

class PageHelpersRights : public ::testing::TestWithParam<HelperCase> {};

TEST_P(PageHelpersRights, OnlyProgramsNoOtherUserCanHaveChangedAreRun) {
    const HelperCase& c = GetParam();
    TempDir dir;
    Tree tree = treeIn(dir, {"", ::geteuid(), ::getegid()});
    tree.libexec = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath).toStdString();
    tree.put(tree.elsewhere, "tarnwick-pages-helper", c.starter);
    if (c.besideProgram) tree.put(tree.program, "QtWebEngineProcess", c.besideProgram);
    tree.mode(tree.program, c.programFolder);
    QStringList places;
    for (const char* place : c.processPlaces) {
        places << QString::fromStdString(tree.in(place));
        if (places.back().startsWith(QString::fromStdString(tree.libexec)) && !fs::exists(tree.in(place)))
            GTEST_SKIP() << "no " << tree.in(place) << " on this machine";
    }
    PageHelpers found;
    const QString why = pageHelpers(places, QString::fromStdString(tree.elsewhere), &found);
    EXPECT_EQ(why.toStdString(), tree.in(c.why));
    EXPECT_EQ(found.process.toStdString(), tree.in(c.process));
    EXPECT_EQ(found.starter.toStdString(), tree.in(c.starterTaken));
}

INSTANTIATE_TEST_SUITE_P(
    StationInfo, PageHelpersRights,
    ::testing::Values(
        // The system's own, which belongs to root.
        HelperCase{.name = "QtWebEnginesOwnAndOursBesideTheModule",
                   .processPlaces = {"LIBEXEC/QtWebEngineProcess", "PROGRAM/QtWebEngineProcess"},
                   .process = "LIBEXEC/QtWebEngineProcess",
                   .starterTaken = "ELSEWHERE/tarnwick-pages-helper"},
        HelperCase{.name = "QtWebEngineProcessBesideTheProgramInAFolderOthersMayWriteTo",
                   .processPlaces = {"ELSEWHERE/QtWebEngineProcess", "PROGRAM/QtWebEngineProcess"},
                   .programFolder = 0777,
                   .besideProgram = 0755,
                   .why = "others may write to PROGRAM"},
        HelperCase{.name = "OursOthersMayWriteTo",
                   .processPlaces = {"PROGRAM/QtWebEngineProcess"},
                   .besideProgram = 0755,
                   .starter = 0757,
                   .why = "others may write to ELSEWHERE/tarnwick-pages-helper"},
        HelperCase{.name = "OursNoProgram",
                   .processPlaces = {"PROGRAM/QtWebEngineProcess"},
                   .besideProgram = 0755,
                   .starter = 0644,
                   .why = "ELSEWHERE/tarnwick-pages-helper is not a program"}),
    [](const ::testing::TestParamInfo<HelperCase>& info) { return std::string(info.param.name); });

// The module is loaded from the file that was checked, held open since: a file that takes its name
// in between is not what is loaded.
TEST(BrowserModule, WhatIsLoadedIsTheFileThatWasChecked) {
    TempDir dir;
    const std::string program = fs::canonical(dir.path()).string();
    // A small library for the module: the one that reads access lists.
    Dl_info library{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::acl_get_fd), &library), 0);
    fs::copy_file(library.dli_fname, program + "/m.so");
    const CheckedFile module = checkedFile(QString::fromStdString(program + "/m.so"), true);
    ASSERT_EQ(module.why.toStdString(), "");
    dir.write("other", "not a library");
    fs::rename(dir.file("other"), program + "/m.so");

    QString why;
    void* loaded = loadHeld(module, &why);
    ASSERT_NE(loaded, nullptr) << why.toStdString();
    EXPECT_NE(::dlsym(loaded, "acl_get_fd"), nullptr);
    ::dlclose(loaded);

    // What the loader says of a file it cannot load names the file by its path.
    const CheckedFile other = checkedFile(QString::fromStdString(program + "/m.so"), true);
    ASSERT_EQ(other.why.toStdString(), "");
    EXPECT_EQ(loadHeld(other, &why), nullptr);
    EXPECT_EQ(why.toStdString().rfind(program + "/m.so: ", 0), 0u) << why.toStdString();
}

// The browser's start sets two variables for Qt WebEngine (where its helper is, and no OpenGL on an X
// desktop), and puts them back once it has started: the desktop's browser, and every other program the
// tool box starts later, must not inherit them. Qt WebEngine starts once in a process: the test runs
// in one of its own.
TEST(BrowserModule, TheBrowsersStartLeavesTheEnvironmentAsItFoundIt) {
#ifndef TARNWICK_HAS_PAGES
    GTEST_SKIP() << "this build has no embedded browser";
#endif
    if (!testing::ownProcess()) {
        const testing::OwnProcessRun run =
            testing::runInOwnProcess(testing::thisProgram(), {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}});
        EXPECT_TRUE(run.passed) << run.out << run.err;
        return;
    }
    testApp();
    // Qt WebEngine's own helper, named as an operator may name it; no OpenGL setting.
    const std::string process =
        QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath).toStdString() + "/QtWebEngineProcess";
    testing::ScopedEnv before{{"QTWEBENGINEPROCESS_PATH", process.c_str()}, {"QT_XCB_GL_INTEGRATION", nullptr}};
    testing::ToolSurroundings s;
    Form9 form9(s.ctx);
    ViewManager views({&form9});
    form9.show();
    QWidget* page = views.viewFor(form9)->widgetFor(form9.WebBrowser1);
    const auto children = page->findChildren<QWidget*>();
    ASSERT_TRUE(std::any_of(children.begin(), children.end(), [](QWidget* w) { return w->inherits("QWebEngineView"); }))
        << "the browser started";
    const char* path = std::getenv("QTWEBENGINEPROCESS_PATH");
    EXPECT_EQ(path ? path : "(not set)", process);
    EXPECT_EQ(std::getenv("QT_XCB_GL_INTEGRATION"), nullptr);
}

}  // namespace
}  // namespace tarnwick::test
