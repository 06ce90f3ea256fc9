/*
 * Tests the launcher window (Form5) and the program around it: start-up, the refusals that end the
 * program, the tool buttons, help and other addresses, chat answers, the tray, the About window
 * and every way of shutting down. Most tests build a Program over a fresh temporary settings
 * folder, call launcher.start(), then click buttons, raise host events or ask windows to close.
 * They check what the virtual runtime recorded (message boxes, opened addresses, process end and
 * exit code), the host state's call log and its PTT, busy, DTR and RTS lines, and which .ini files
 * were written. FakeTray and CallsignHost let a test control the tray and the callsign reply.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "hostlink/local_host_transport.h"
#include "runtime/virtual_runtime.h"
#include "conference/station_info.h"
#include "shell/about.h"
#include "shell/launcher.h"
#include "series/series_player.h"
#include "shell/toolset.h"
#include "speech/speech_tool.h"
#include "support/temp_dir.h"
#include "toolbox/conference_face.h"
#include "toolbox/speech_face.h"

namespace tarnwick {
namespace {

using testing::TempDir;

// A tray that records instead of showing anything: `has` decides what available() answers, `shown`
// follows the last add or remove, and the two counters let a test check, for example, that an exit
// with no icon removes none.
class FakeTray : public TrayService {
public:
    // Set to false to make the launcher find no tray, as the end of
    // MenuIntoTrayAndBackOrMinimisedWithoutTray does.
    bool has = true;
    bool shown = false;
    int adds = 0, removes = 0;
    bool available() const override { return has; }
    void add(const std::string&) override {
        ++adds;
        shown = true;
    }
    void remove() override {
        ++removes;
        shown = false;
    }
};

// Where the programs of these tests lie: a folder whose name needs escaping in an address.
constexpr const char* kProgramFolder = "/opt/tarnwick build";
// kProgramFolder's README as a file address with the space written as %20; Help and the Sysop-mode
// refusal are both expected to open exactly this.
constexpr const char* kHelpPage = "file:///opt/tarnwick%20build/README.html";

// One program on virtual time: a host in the process, every tool, and the launcher.
struct Program {
    // The default callsign "N0CALL-L" lets start-up go on, while the plain "N0CALL" is refused as
    // a node not in Sysop mode. hostUp is captured by the lambda the launcher asks whether the
    // host runs; false gives "EchoLink is not running."
    explicit Program(const std::string& dir, const std::string& callsign = "N0CALL-L", bool hostUp = true)
        : host(rt, callsign), hub(rt, host), ctx{rt, hub, registry, dir}, tools(ctx, {}),
          launcher(ctx, tray, [hostUp] { return hostUp; }, kProgramFolder) {
        // A host "closing" event thus ends the virtual process with code 0, which the Closing
        // tests read through processEnded() and exitCode().
        hub.afterClosing = [this] { rt.endProcess(0); };
    }
    // The links that made a given call, in the order of the host's log.
    std::vector<std::string> calls(const std::string& op) {
        std::vector<std::string> out;
        for (const auto& e : host.state().calls(op)) out.push_back(e.link);
        return out;
    }
    // Members are built in this order, so rt, host, hub, registry and ctx all exist before tools
    // and launcher receive ctx in the constructor.
    VirtualRuntime rt;
    LocalHostTransport host;
    HostHub hub;
    ToolRegistry registry;
    ToolContext ctx;
    Toolset tools;
    FakeTray tray;
    Form5 launcher;
};

// After start(), each tool in the registry is loaded but hidden, only the launcher shows, and the
// process is still running.
TEST(LauncherStartUp, LoadsEveryToolHiddenInOrderAndShowsItself) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    EXPECT_TRUE(p.launcher.isVisible());
    EXPECT_FALSE(p.rt.processEnded());
    std::vector<std::string> loaded;
    for (Tool* t : p.registry.all()) {
        EXPECT_TRUE(t->loaded()) << t->name();
        EXPECT_FALSE(t->isVisible()) << t->name();
        loaded.push_back(t->name());
    }
    // Links introduce themselves in load order; the conference controller loads station info early,
    // and the speech settings window has no link.
    EXPECT_EQ(p.host.state().links(),
              (std::vector<std::string>{"Form5", "Form1", "Form3", "Form4", "Form6", "Form9", "Form7", "Form10",
                                        "Form11", "Form12", "Form13", "Form14"}));
    // Both captions carry the callsign read from the host at start-up, so they show it reached the
    // tools; only the DTMF control adds its own suffix.
    EXPECT_EQ(p.registry.find("Form4")->windowCaption(), "Tarnwick    N0CALL-L   v7.2.1   DTMFctrl and Nets");
    EXPECT_EQ(p.registry.find("Form14")->windowCaption(), "Tarnwick    N0CALL-L   v7.2.1");
    // Station info's Check9 reads 1 after a start over an empty settings folder.
    EXPECT_EQ(p.registry.face<StationInfoFace>("Form9")->Check9.value(), 1);
}

TEST(LauncherStartUp, EachButtonShowsItsToolAndHideAllHidesThem) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    Form5& l = p.launcher;
    // Each launcher button with the one tool it must show; the pairing does not follow the
    // numbers, e.g. Command4 shows Form1 and Command1 shows Form3.
    const std::pair<CommandButton*, const char*> buttons[] = {
        {&l.Command4, "Form1"},  {&l.Command1, "Form3"},  {&l.Command3, "Form4"},   {&l.Command8, "Form6"},
        {&l.Command10, "Form7"}, {&l.Command13, "Form8"}, {&l.Command11, "Form9"},  {&l.Command15, "Form10"},
        {&l.Command14, "Form11"}, {&l.Command16, "Form12"}, {&l.Command2, "Form13"}, {&l.Command6, "Form14"}};
    // A click must show its own tool and no other; the tool is hidden again afterwards so the next
    // click starts with only the launcher visible.
    for (const auto& [button, name] : buttons) {
        button->click();
        for (Tool* t : p.registry.all()) {
            if (t == &l) continue;
            EXPECT_EQ(t->isVisible(), t->name() == name) << button->caption() << " and " << t->name();
        }
        // Hiding here keeps the check above exact for the next button.
        p.registry.find(name)->setVisible(false);
    }
    // The speech tool's two "DTMF Settings" buttons show the DTMF control.
    auto* speech = dynamic_cast<Form3*>(p.registry.find("Form3"));
    ASSERT_NE(speech, nullptr);
    // Form4 is hidden before each click, so its visibility afterwards proves that this button
    // showed it.
    for (CommandButton* b : {&speech->Command9, &speech->Command1}) {
        p.registry.find("Form4")->setVisible(false);
        b->click();
        EXPECT_TRUE(p.registry.find("Form4")->isVisible()) << b->name();
    }
    // Every tool is shown again, so Command7 has something to hide in each window; afterwards only
    // the launcher stays visible.
    for (const auto& [button, name] : buttons) button->click();
    l.Command7.click();
    for (Tool* t : p.registry.all()) EXPECT_EQ(t->isVisible(), t == &l) << t->name();
}

// A refused node gets one box, has the help page opened, ends the process, and loads no tool at
// all.
TEST(LauncherStartUp, RefusesANodeNotInSysopMode) {
    TempDir dir;
    Program p(dir.path(), "N0CALL");
    EXPECT_FALSE(p.launcher.start());
    ASSERT_EQ(p.rt.boxes.size(), 1u);
    EXPECT_EQ(p.rt.boxes[0].title, "Tarnwick");
    // The text is twenty spaces, the refusal, two CR-LF pairs, then the help address.
    EXPECT_EQ(p.rt.boxes[0].text, std::string(20, ' ') +
                                      "Tarnwick ONLY Runs in Sysop Mode\r\n\r\n Visit the Website for more "
                                      "information.  " +
                                      kHelpPage);
    EXPECT_EQ(p.rt.urls, std::vector<std::string>{kHelpPage});
    EXPECT_TRUE(p.rt.processEnded());
    for (Tool* t : p.registry.all()) EXPECT_FALSE(t->loaded()) << t->name();
}

// A host whose GetCallsign answers as a test says; every other call reaches a host state.
class CallsignHost : public HostTransport {
public:
    // Every call except an intercepted GetCallsign goes through to the wrapped LocalHostTransport.
    explicit CallsignHost(Runtime& rt) : inner(rt) {}
    HostValue call(const std::string& link, const std::string& op, const std::vector<HostValue>& args) override {
        // With no reply set, GetCallsign also reaches the inner host, which is how the "fail" case
        // below makes it refuse.
        if (op == "GetCallsign" && reply) return reply();
        return inner.call(link, op, args);
    }
    LocalHostTransport inner;
    std::function<HostValue()> reply;
};

// A callsign that cannot be read says why, opens nothing and ends the program: it tells nothing of
// the node's mode.
TEST(LauncherStartUp, ACallsignThatCannotBeReadSaysWhyAndEndsTheProgram) {
    // Three faults, each with the reason expected after "The node's callsign could not be read: ":
    // the inner host refuses GetCallsign, the host throws HostUnreachable, or the host answers
    // with the integer 42.
    const std::pair<std::function<void(CallsignHost&)>, std::string> cases[] = {
        {[](CallsignHost& h) { h.inner.set("fail", "GetCallsign"); }, "the host refused GetCallsign"},
        {[](CallsignHost& h) {
             h.reply = []() -> HostValue {
                 // The first text given to HostUnreachable is the one that reaches the box, not
                 // the shorter second one.
                 throw HostUnreachable("the host does not answer (no reply within 5003 ms)",
                                       "the host does not answer", true);
             };
         },
         "the host does not answer (no reply within 5003 ms)"},
        {[](CallsignHost& h) { h.reply = [] { return HostValue{42LL}; }; },
         "GetCallsign: unexpected reply from the host"},
    };
    // Each fault builds its own program from parts instead of using Program, because CallsignHost
    // must stand in for the transport before HostHub takes it.
    for (const auto& [fault, reason] : cases) {
        SCOPED_TRACE(reason);
        TempDir dir;
        VirtualRuntime rt;
        CallsignHost host(rt);
        // The fault is in place before the hub exists and before start() reads the callsign.
        fault(host);
        HostHub hub(rt, host);
        ToolRegistry registry;
        ToolContext ctx{rt, hub, registry, dir.path()};
        Toolset tools(ctx, {});
        FakeTray tray;
        Form5 launcher(ctx, tray, [] { return true; }, kProgramFolder);
        EXPECT_FALSE(launcher.start());
        ASSERT_EQ(rt.boxes.size(), 1u);
        EXPECT_EQ(rt.boxes[0].title, "Tarnwick");
        EXPECT_EQ(rt.boxes[0].text, "The node's callsign could not be read: " + reason);
        EXPECT_EQ(rt.boxes[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(rt.boxes[0].icon, MsgIcon::Exclamation);
        // Unlike the Sysop-mode refusal, no address is opened here, and the exit code is 1.
        EXPECT_TRUE(rt.urls.empty());
        EXPECT_TRUE(rt.processEnded());
        EXPECT_EQ(rt.exitCode(), 1);
        for (Tool* t : registry.all()) EXPECT_FALSE(t->loaded()) << t->name();
    }
}

TEST(LauncherHelp, OpensTheReadmeBesideTheProgramAsAnEscapedFileAddress) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    // Help clicked on a started program opens the same escaped address as the refusal does.
    p.launcher.Command12.click();
    EXPECT_EQ(p.rt.urls, std::vector<std::string>{kHelpPage});

    const std::pair<const char*, const char*> folders[] = {
        {"/home/ann/tarnwick/build", "file:///home/ann/tarnwick/build/README.html"},
        {"/home/ann/tarnwick/build/", "file:///home/ann/tarnwick/build/README.html"},
        {"/", "file:///README.html"},
        // '#', '?' and '%' would end or bend the path; bytes beyond ASCII go as their UTF-8 bytes.
        {"/srv/net #2?/100%/Bj\xc3\xb6rn", "file:///srv/net%20%232%3F/100%25/Bj%C3%B6rn/README.html"},
    };
    // DocumentationUrl is checked on its own, with no launcher involved.
    for (const auto& [folder, url] : folders) EXPECT_EQ(DocumentationUrl(folder), url) << folder;
}

// While the first program runs over dir, a second one over the same folder refuses before it calls
// the host at all.
TEST(LauncherStartUp, SecondCopyOnTheSameSettingsFolderAndMissingHostEndTheProgram) {
    TempDir dir;
    Program first(dir.path());
    ASSERT_TRUE(first.launcher.start());
    Program second(dir.path());
    EXPECT_FALSE(second.launcher.start());
    ASSERT_EQ(second.rt.boxes.size(), 1u);
    EXPECT_EQ(second.rt.boxes[0].text, "Program is already running.");
    EXPECT_TRUE(second.host.state().calls().empty());  // it never touched the host
    // Only a non-zero exit code is required here, not a particular one.
    EXPECT_NE(second.rt.exitCode(), 0);

    TempDir other;
    // A fresh folder, so the only cause left for the refusal is hostUp being false.
    Program noHost(other.path(), "N0CALL-L", false);
    EXPECT_FALSE(noHost.launcher.start());
    ASSERT_EQ(noHost.rt.boxes.size(), 1u);
    EXPECT_EQ(noHost.rt.boxes[0].title, "Tarnwick");
    EXPECT_EQ(noHost.rt.boxes[0].text, "EchoLink is not running.");
    EXPECT_NE(noHost.rt.exitCode(), 0);
}

// A file named "file" blocks both a folder below it and a folder in its place.
TEST(LauncherStartUp, ASettingsFolderThatCannotBeMadeSaysSoAndAMadeOneIsPrivate) {
    TempDir dir;
    dir.write("file", "not a folder");
    // Both paths must fail with the "cannot be made" text and never with the already-running one,
    // without touching the host.
    for (const std::string& folder : {dir.file("file/cfg"), dir.file("file")}) {
        Program p(folder);
        EXPECT_FALSE(p.launcher.start()) << folder;
        ASSERT_EQ(p.rt.boxes.size(), 1u) << folder;
        EXPECT_EQ(p.rt.boxes[0].title, "Tarnwick");
        EXPECT_NE(p.rt.boxes[0].text, "Program is already running.");
        EXPECT_NE(p.rt.boxes[0].text.find("The settings folder " + folder + " cannot be made"), std::string::npos)
            << p.rt.boxes[0].text;
        EXPECT_NE(p.rt.exitCode(), 0);
        EXPECT_TRUE(p.host.state().calls().empty());
    }

    const mode_t umask = ::umask(0);  // whatever the umask, the folders the program makes are its own
    Program made(dir.file("new/tarnwick"));
    // start() runs while the umask is 0, so the mode bits come only from what the program asks
    // for.
    const bool started = made.launcher.start();
    ::umask(umask);
    // The umask is restored before this ASSERT, so a failed start cannot leave the test process
    // running with umask 0.
    ASSERT_TRUE(started);
    for (const char* folder : {"new", "new/tarnwick"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(folder).c_str(), &st), 0);
        // The parent "new" is made along with "new/tarnwick", and both must be 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST(LauncherStartUp, AToolWhoseStartUpFailsIsReportedAndTheOthersStillLoad) {
    // A bare tool whose Form_Load throws when `fails` is set, standing in for a tool whose
    // start-up goes wrong.
    struct Loading : Tool {
        Loading(ToolContext& c, const char* name, bool fails) : Tool(c, name), fails(fails) {}
        void Form_Load() override {
            if (fails) throw std::runtime_error("no sound card");
        }
        bool fails;
    };
    TempDir dir;
    VirtualRuntime rt;
    LocalHostTransport host(rt, "N0CALL-L");
    HostHub hub(rt, host);
    ToolRegistry registry;
    ToolContext ctx{rt, hub, registry, dir.path()};
    // Only these two tools are registered; Form1 fails to load and Form3 loads normally.
    Loading failing(ctx, "Form1", true), fine(ctx, "Form3", false);
    registry.add(failing);
    registry.add(fine);
    FakeTray tray;
    // Built without the program-folder argument that Program passes.
    Form5 launcher(ctx, tray, [] { return true; });
    ::testing::internal::CaptureStderr();
    // start() still succeeds; the failure only shows on stderr as "ERROR Form1 load: <message>",
    // and the other tool loads.
    EXPECT_TRUE(launcher.start());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR Form1 load: no sound card"), std::string::npos) << err;
    EXPECT_TRUE(fine.loaded());
    EXPECT_TRUE(launcher.isVisible());
}

// The first line, with "/VER/" in upper case and "/Greeting" without a closing slash, draws no
// reply and leaves the greeting mode alone; the second, with "/ver/" and "/Greeting/", does both.
TEST(LauncherChat, AnswersVersionAndSelectsGreetingMode) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    auto* greetings = p.registry.face<GreetingsFace>("Form10");
    greetings->Option4.setValue(true);
    // Clears the log so only the calls made in answer to chat are counted.
    p.host.state().clearLog();

    p.host.raise("chat", {"hello /VER/ there /Greeting"});
    p.rt.runPending();
    EXPECT_TRUE(p.host.state().calls("SendChatText").empty());
    EXPECT_FALSE(greetings->Option10.value());

    p.host.raise("chat", {"x/ver/y /Greeting/"});
    p.rt.runPending();
    std::vector<std::string> replies;
    for (const auto& e : p.host.state().calls("SendChatText"))
        replies.push_back(e.link + ":" + std::get<std::string>(e.args.at(0)));
    // Three windows answer, each in its own words; links hear events in creation order.
    EXPECT_EQ(replies, (std::vector<std::string>{"Form5:Tarnwick  v7.2.1", "Form1:Tarnwick  v7.2",
                                                 "Form6:Tarnwick  v7.2"}));
    // Option10 is selected and Option4, set above, is cleared, which is how the greeting mode
    // changes.
    EXPECT_TRUE(greetings->Option10.value());
    EXPECT_FALSE(greetings->Option4.value());
}

// flag2 stays 0 while SayText is 0 and becomes 1 once a received line is queued for speech.
TEST(ConferenceChat, ReceivedLinesAreQueuedForSpeechOnlyWithTextMessagesTicked) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    auto* speech = p.registry.face<SpeechFace>("Form3");
    ASSERT_NE(speech, nullptr);
    p.host.raise("chat", {"first"});
    p.rt.runPending();
    EXPECT_EQ(speech->flag2, 0);
    speech->SayText.setValue(1);
    p.host.raise("chat", {"QRZ?"});
    p.rt.runPending();
    EXPECT_EQ(speech->flag2, 1);
    // The queued text is "Message from " plus the chat line, with two spaces before the line.
    EXPECT_EQ(speechTextOf(speech->SayTheText), "Message from  QRZ?");
}

TEST(LauncherShutdown, ClosingUnkeysSavesTheLauncherAndEndsOnce) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    p.launcher.Check1.setValue(1);
    // Keys the transmitter directly in the host state, as a link named "test", so releasing it is
    // up to the closing path.
    p.host.state().call("test", "SetPTT", {true});
    p.host.raise("closing");
    p.rt.runPending();
    EXPECT_FALSE(p.host.state().ptt());
    EXPECT_TRUE(p.rt.processEnded());
    // Exactly one end of the process, with exit code 0, and Check1's value saved as CHECK1=1.
    EXPECT_EQ(p.rt.endCount(), 1);
    EXPECT_NE(dir.read("tarnwick.ini").find("CHECK1=1"), std::string::npos);
    EXPECT_EQ(p.rt.exitCode(), 0);
}

TEST(LauncherShutdown, SaveExitUnkeysSavesEveryToolAndEnds) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    // Clears the log so calls[0] and calls[1] are the first calls made by Save / Exit.
    p.host.state().clearLog();
    p.launcher.Command5.click();
    EXPECT_EQ(p.tray.removes, 0) << "no icon was added, none is removed";
    auto calls = p.host.state().calls();
    ASSERT_GE(calls.size(), 2u);
    // The transmitter is unkeyed first, then busy is cleared, before anything else reaches the
    // host.
    EXPECT_EQ(calls[0].op, "SetPTT");
    EXPECT_EQ(calls[1].op, "SetBusy");
    for (const char* f : {"tarnwick.ini", "dtmfctrl.ini", "castrel.ini", "fennick.ini", "wendlow.ini",
                          "seriesplayer.ini"})
        EXPECT_TRUE(dir.exists(f)) << f;
    EXPECT_TRUE(p.rt.processEnded());
}

// Form7 is unloaded before Save / Exit and has written nothing yet, yet it is still saved, so Save
// / Exit reaches tools whose windows were closed.
TEST(LauncherShutdown, SaveExitSavesAToolWhoseWindowWasClosedToo) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    Tool* help = p.registry.find("Form7");
    ASSERT_NE(help, nullptr);
    help->unload();  // its window's close box
    ASSERT_FALSE(dir.exists("dtmfhelp.ini"));
    p.launcher.Command5.click();
    EXPECT_TRUE(dir.exists("dtmfhelp.ini"));
    EXPECT_TRUE(p.rt.processEnded());
}

// Runs once with each answer: the box is the same both times, and only Yes ends the process.
TEST(LauncherShutdown, SaveExitGathersFailedSavesIntoOneBoxThatAsksWhetherToExit) {
    for (MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        TempDir dir;
        Program p(dir.path());
        ASSERT_TRUE(p.launcher.start());
        // Two files that cannot be written: folders stand where they should go.
        std::filesystem::create_directory(dir.file("dtmfctrl.ini"));
        std::filesystem::create_directory(dir.file("tarnwick.ini"));
        // Drops earlier boxes so that the save report is the only one counted.
        p.rt.boxes.clear();
        // The virtual runtime answers message boxes from this list, one entry per box, in order.
        p.rt.answers = {answer};
        ::testing::internal::CaptureStderr();
        p.launcher.Command5.click();
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(p.rt.boxes.size(), 1u);
        const RecordedBox& box = p.rt.boxes[0];
        EXPECT_EQ(box.title, "Tarnwick");
        EXPECT_EQ(box.buttons, MsgButtons::YesNo);
        // Each failed path appears followed by ": ", and a file that saved, such as brannock.ini,
        // is not mentioned.
        EXPECT_NE(box.text.find(dir.file("dtmfctrl.ini") + ": "), std::string::npos) << box.text;
        EXPECT_NE(box.text.find(dir.file("tarnwick.ini") + ": "), std::string::npos) << box.text;
        EXPECT_EQ(box.text.find("brannock.ini"), std::string::npos) << "only what failed: " << box.text;
        // A failed save does not stop the others: castrel.ini is still written.
        EXPECT_TRUE(dir.exists("castrel.ini")) << "the others were saved";
        EXPECT_EQ(p.rt.processEnded(), answer == MsgAnswer::Yes);
    }
}

TEST(LauncherShutdown, QuitPromptNoKeepsRunningYesSavesOnlyTheLauncher) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    // The first prompt gets No and the second gets Yes.
    p.rt.answers = {MsgAnswer::No, MsgAnswer::Yes};
    // With No, onCloseRequest returns false and the program keeps running.
    EXPECT_FALSE(p.launcher.onCloseRequest());
    EXPECT_FALSE(p.rt.processEnded());
    ASSERT_EQ(p.rt.boxes.size(), 1u);
    EXPECT_EQ(p.rt.boxes[0].title, "Exit Program");
    EXPECT_EQ(p.rt.boxes[0].text, "Quit - Remember to save your settings - Are You Sure ? ");
    EXPECT_EQ(p.rt.boxes[0].buttons, MsgButtons::YesNo);

    // With Yes, it returns true and the process ends; tarnwick.ini is saved but dtmfctrl.ini is
    // not, so the quit prompt saves only the launcher.
    EXPECT_TRUE(p.launcher.onCloseRequest());
    EXPECT_TRUE(p.rt.processEnded());
    EXPECT_TRUE(dir.exists("tarnwick.ini"));
    EXPECT_FALSE(dir.exists("dtmfctrl.ini"));
}

TEST(LauncherShutdown, EveryLauncherExitForcesOffALineKeyedOutsideTheProgram) {
    // The three launcher exits, each run on its own fresh program below.
    const std::vector<std::pair<const char*, std::function<void(Program&)>>> paths = {
        {"Save / Exit", [](Program& p) { p.launcher.Command5.click(); }},
        {"quit prompt", [](Program& p) { p.launcher.onCloseRequest(); }},
        {"Closing",
         [](Program& p) {
             p.host.raise("closing");
             p.rt.runPending();
         }},
    };
    for (const auto& [name, exit] : paths) {
        TempDir dir;
        Program p(dir.path());
        ASSERT_TRUE(p.launcher.start());
        // Keyed outside the program: no tool's exit path knows of it, the launcher's forced release must
        // reach it all the same.
        p.host.state().call("outside", "SetPTT", {true});
        // Busy is set by the same outside link, so only a forced release can clear it.
        p.host.state().call("outside", "SetBusy", {true});
        exit(p);
        EXPECT_FALSE(p.host.state().ptt()) << name;
        // EchoLink itself is going away on Closing: only the transmitter is released then.
        if (std::string(name) != "Closing") {
            EXPECT_FALSE(p.host.state().busy()) << name;
        }
        EXPECT_TRUE(p.rt.processEnded()) << name;
    }
}

// Every way the program ends runs one exit path: each loaded tool's clean-up, then every line a tool
// still holds goes off (the speech tool's fan line here, which no window's own exit releases), while
// each way keeps its own saves.
TEST(LauncherShutdown, EveryWayOfEndingDropsEveryLineAndKeepsItsOwnSaves) {
    // `saved` is the exact set of .ini files the way leaves in the folder: no more and no fewer.
    struct Way {
        const char* name;
        std::function<void(Program&)> end;
        std::set<std::string> saved;
    };
    // Calls a tool's onCloseRequest, as a click on its window's close box would.
    auto closeBox = [](const char* form) {
        return [form](Program& p) { p.registry.find(form)->onCloseRequest(); };
    };
    // All eleven settings files; only Save / Exit writes every one of them.
    const std::set<std::string> all = {"brannock.ini", "brightcalltts.ini", "dtmfctrl.ini",  "castrel.ini",
                                       "dtmfhelp.ini", "ttssettings.ini",   "fennick.ini",   "wendlow.ini",
                                       "seriesplayer.ini", "brannockd.ini", "tarnwick.ini"};
    const Way ways[] = {
        {"Save / Exit", [](Program& p) { p.launcher.Command5.click(); }, all},
        {"the launcher's quit prompt", [](Program& p) { p.launcher.onCloseRequest(); }, {"tarnwick.ini"}},
        {"Closing",
         [](Program& p) {
             p.host.raise("closing");
             p.rt.runPending();
         },
         {"tarnwick.ini", "wendlow.ini", "fennick.ini"}},
        {"the news player's quit prompt", closeBox("Form1"), {}},
        {"the speech tool's quit prompt", closeBox("Form3"), {}},
        {"the DTMF control's quit prompt", closeBox("Form4"), {}},
        {"the conference controller's quit prompt", closeBox("Form6"), {}},
        {"the greetings window's quit prompt", closeBox("Form10"), {"wendlow.ini"}},
        {"the recorder's close box", closeBox("Form11"), {}},
        {"the series player's close box", closeBox("Form12"), {}},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        Program p(dir.path());
        ASSERT_TRUE(p.launcher.start());
        p.registry.face<SpeechFace>("Form3")->FanOn();
        // Waits 1100 virtual ms after FanOn so the fan line is up before the exit.
        p.rt.advance(1100);
        ASSERT_TRUE(p.host.state().dtr()) << "the fan runs";
        dynamic_cast<Form12&>(*p.registry.find("Form12")).Command5.click();  // "Resume": keyed and busy
        ASSERT_TRUE(p.host.state().ptt());
        // Whichever way is taken, the process ends and all four lines, PTT, busy, DTR and RTS, are
        // off afterwards.
        way.end(p);
        EXPECT_TRUE(p.rt.processEnded());
        EXPECT_FALSE(p.host.state().ptt());
        EXPECT_FALSE(p.host.state().busy());
        EXPECT_FALSE(p.host.state().dtr());
        EXPECT_FALSE(p.host.state().rts());
        std::set<std::string> saved;
        // Collects the names of the .ini files in the folder, so one saved by mistake fails the
        // comparison just as a missing one does.
        for (const auto& f : std::filesystem::directory_iterator(dir.path()))
            if (f.path().extension() == ".ini") saved.insert(f.path().filename().string());
        EXPECT_EQ(saved, way.saved);
    }
}

TEST(LauncherTray, DecodesOnlyDoubleClickAndRightPress) {
    struct Case {
        long x;
        std::optional<int> want;
    } cases[] = {{515, 1}, {516, 2}, {513, std::nullopt}, {512, std::nullopt}, {0, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(DecodeTrayMessage(c.x), c.want) << c.x;
}

TEST(LauncherTray, MenuIntoTrayAndBackOrMinimisedWithoutTray) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    p.registry.find("Form4")->show();
    // Command9 hides the other tools and the launcher, shows the icon, and saves tarnwick.ini on
    // the way into the tray.
    p.launcher.Command9.click();
    EXPECT_FALSE(p.registry.find("Form4")->isVisible());
    EXPECT_TRUE(p.tray.shown);
    EXPECT_FALSE(p.launcher.isVisible());
    EXPECT_TRUE(dir.exists("tarnwick.ini"));
    p.tray.onMessage(513);  // a single click does nothing
    EXPECT_TRUE(p.tray.shown);
    // 515 takes the icon away and shows the launcher again.
    p.tray.onMessage(515);
    EXPECT_FALSE(p.tray.shown);
    EXPECT_TRUE(p.launcher.isVisible());
    // A right press restores too, and a window minimised before it went into the tray comes back whole.
    p.launcher.setMinimized(true);
    p.launcher.Command9.click();
    // 516 restores too, and the window that was minimised comes back un-minimised.
    p.tray.onMessage(516);
    EXPECT_FALSE(p.tray.shown);
    EXPECT_TRUE(p.launcher.isVisible());
    EXPECT_FALSE(p.launcher.isMinimized());

    // With no tray available, Command9 only minimises the launcher, which stays visible, and adds
    // no icon.
    p.tray.has = false;
    p.launcher.Command9.click();
    EXPECT_TRUE(p.launcher.isVisible());
    EXPECT_TRUE(p.launcher.isMinimized());
    EXPECT_FALSE(p.tray.shown);
}

// Every way out of the program through the launcher takes its tray icon away.
TEST(LauncherTray, SaveExitAndTheQuitPromptRemoveTheIcon) {
    const std::pair<const char*, std::function<void(Program&)>> exits[] = {
        {"Save / Exit", [](Program& p) { p.launcher.Command5.click(); }},
        {"quit prompt", [](Program& p) { p.launcher.onCloseRequest(); }},
    };
    for (const auto& [name, exit] : exits) {
        SCOPED_TRACE(name);
        TempDir dir;
        Program p(dir.path());
        ASSERT_TRUE(p.launcher.start());
        p.launcher.Command9.click();
        // The icon must be there first, so that its removal is the exit's doing.
        ASSERT_TRUE(p.tray.shown);
        exit(p);
        EXPECT_TRUE(p.rt.processEnded());
        EXPECT_FALSE(p.tray.shown);
    }
}

TEST(LauncherTray, StartInTrayOptionIsReadAtStartUp) {
    TempDir dir;
    // The key is written in lower case under [settings], while saves write CHECK1, and start-up
    // still reads it and goes straight into the tray.
    dir.write("tarnwick.ini", "[settings]\ncheck1=1\n");
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    EXPECT_TRUE(p.tray.shown);
    EXPECT_FALSE(p.launcher.isVisible());
}

TEST(About, DonationOpensOnlyAChosenAmountAndTheListStaysFresh) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    auto* about = dynamic_cast<Form14*>(p.registry.find("Form14"));
    ASSERT_NE(about, nullptr);
    about->show();
    EXPECT_EQ(about->Combo1.text(), "Donation Amount");
    // With only the placeholder chosen, Donate opens nothing and the window stays open.
    about->Command4.click();
    EXPECT_TRUE(p.rt.urls.empty());
    EXPECT_TRUE(about->isVisible());

    // Index 2 is the $30.00 entry; Donate then opens donationPage("30.00") and hides the window.
    about->Combo1.setListIndex(2);
    EXPECT_EQ(about->Combo1.text(), "Donation: $30.00");
    about->Command4.click();
    ASSERT_EQ(p.rt.urls.size(), 1u);
    EXPECT_EQ(p.rt.urls[0], donationPage("30.00"));
    EXPECT_FALSE(about->isVisible());

    EXPECT_EQ(about->Label6.text(), "Tarnwick    N0CALL-L   v7.2.1");
    // Closing unloads the window; showing it again rebuilds it with five items and the
    // placeholder, so reloading does not pile up duplicate entries.
    about->onCloseRequest();
    EXPECT_FALSE(about->loaded());
    about->show();
    EXPECT_EQ(about->Combo1.items().size(), 5u);
    EXPECT_EQ(about->Combo1.text(), "Donation Amount");
    p.rt.urls.clear();
    about->Command2.click();
    about->Command3.click();
    EXPECT_EQ(p.rt.urls, (std::vector<std::string>{kAuthorWebSite, kAuthorMail}));
}

// Whatever opens an address (a button, Enter in the look-up box) says so when nothing could open it,
// rather than doing nothing at all.
TEST(OpeningAddresses, EveryAddressTheProgramOpensExplainsAFailure) {
    TempDir dir;
    Program p(dir.path());
    ASSERT_TRUE(p.launcher.start());
    auto* about = dynamic_cast<Form14*>(p.registry.find("Form14"));
    auto* info = dynamic_cast<Form9*>(p.registry.find("Form9"));
    ASSERT_TRUE(about && info);
    // Lower-case input; the QRZ address below expects it upper-cased as G4ABC.
    info->Text1.type("g4abc");
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"launcher Help", [&] { p.launcher.Command12.click(); }},
        {"About web site", [&] { about->Command2.click(); }},
        {"About mail", [&] { about->Command3.click(); }},
        {"QRZ", [&] { info->Command1.click(); }},
        {"Enter in the look-up box", [&] { info->Text1.keyPress(13); }},
        {"Current Logins", [&] { info->Command10.click(); }},
        {"Open in browser", [&] { info->OpenPage.click(); }},
    };
    // Makes every open fail with code 31, so each way must produce the same explaining box.
    p.rt.openResult = 31;  // no browser
    for (const auto& [what, act] : ways) {
        p.rt.boxes.clear();
        p.rt.urls.clear();
        act();
        // The address is still attempted exactly once, with exactly one box explaining the
        // failure.
        EXPECT_EQ(p.rt.urls.size(), 1u) << what;
        ASSERT_EQ(p.rt.boxes.size(), 1u) << what;
        EXPECT_EQ(p.rt.boxes[0].text,
                  "No Association Found for HTTP Addresses. A Web Browser Should be Installed or Reinstalled.")
            << what;
    }
    // Enter in the look-up box looks the call up, as "QRZ" does; any other key opens nothing.
    p.rt.urls.clear();
    // A key other than Enter (13) opens no address.
    info->Text1.keyPress('A');
    EXPECT_TRUE(p.rt.urls.empty());
    info->Text1.keyPress(13);
    EXPECT_EQ(p.rt.urls, std::vector<std::string>{"https://www.qrz.com/db/G4ABC"});

    // The refusal of a node not in Sysop mode opens the documentation the same way.
    TempDir other;
    Program refused(other.path(), "N0CALL");
    // Code 2 makes the help page opened by the refusal fail, so a second box, the not-found text,
    // follows the refusal.
    refused.rt.openResult = 2;
    EXPECT_FALSE(refused.launcher.start());
    ASSERT_EQ(refused.rt.boxes.size(), 2u);
    EXPECT_EQ(refused.rt.boxes[1].text, std::string("The '") + kHelpPage + "' File or Path was Not Found.");
}

TEST(About, OpenUrlExplainsEachFailure) {
    struct Case {
        int code;
        std::string text;
        MsgIcon icon;
    } cases[] = {
        {31, "No Association Found for HTTP Addresses. A Web Browser Should be Installed or Reinstalled.",
         MsgIcon::Exclamation},
        {2, "The 'u:x' File or Path was Not Found.", MsgIcon::Exclamation},
        {3, "The 'u:x' File or Path was Not Found.", MsgIcon::Exclamation},
        {5, "An error occurred attempting to open 'u:x' (ShellExecute code 5).", MsgIcon::Critical},
    };
    for (const auto& c : cases) {
        VirtualRuntime rt;
        rt.openResult = c.code;
        OpenUrl(rt, "u:x");
        ASSERT_EQ(rt.boxes.size(), 1u) << c.code;
        EXPECT_EQ(rt.boxes[0].title, "Tarnwick");
        EXPECT_EQ(rt.boxes[0].text, c.text);
        EXPECT_EQ(rt.boxes[0].icon, c.icon);
    }
    // A runtime with its default openResult opens the address without showing any box.
    VirtualRuntime ok;
    OpenUrl(ok, "u:x");
    EXPECT_TRUE(ok.boxes.empty());
}

}  // namespace
}  // namespace tarnwick
