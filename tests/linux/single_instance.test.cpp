/*
 * Runs the single-instance guard with real processes, locks and sockets inside a temporary runtime
 * directory. The test process mostly plays the first instance, through the facility or by hand,
 * while forked children play the later launches and report by exit code: 0 for a launch that ended
 * in favour of the first, 3 for one that took itself for the first. The facility receives
 * hand-offs on the default GLib main context, so a test has to run that context before it waits
 * for a child or looks at what arrived. Refusals and failures are checked through the warnings
 * they log.
 */
#include "shell/posix/handoff_frame.hpp"
#include "shell/posix/instance_claim.hpp"
#include "shell/posix/private_directory.hpp"
#include "../unit/fake_shell.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/handoff_payload.hpp"
#include "shell/linux/activation.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;
using shell::posix::open_private_directory;

namespace {

// The recording fake application with a test's own identifier and arguments.
struct TinyApp : fake::App {
    // The context keeps a pointer to a member of this object, so the object has to stay where it
    // was built for as long as the context is used.
    TinyApp(std::string identifier, std::vector<std::string> arguments) : identifier_(std::move(identifier))
    {
        identity_.identifier = identifier_;
        ctx.identity = &identity_;
        args = std::move(arguments);
    }
    // A count made in a forked child is lost to the parent, so the child also writes one byte to a
    // pipe the parent can read.
    void cleanup() override
    {
        ++cleanups;
        if (cleanup_report_fd >= 0) (void)!::write(cleanup_report_fd, "c", 1);
    }
    int cleanups = 0;
    // Negative means that no pipe is attached and clean-ups are just counted.
    int cleanup_report_fd = -1;

private:
    std::string identifier_;
    context::AppIdentity identity_;
};

// The warnings of the program's log domain while one is alive; everything still reaches the
// default writer too. GLib takes one writer per process, installed on first use.
std::vector<std::string>* recorded_warnings = nullptr;

// Runs for each structured log record of the process. The fields are searched by key, so their
// order doesn't matter, and the record goes on to the default writer whether or not it was kept.
GLogWriterOutput record_then_write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer)
{
    if (recorded_warnings && (level & G_LOG_LEVEL_WARNING)) {
        std::string_view domain, message;
        for (gsize i = 0; i < count; ++i) {
            if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
            if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
        }
        // Warnings of GLib or other libraries are left out, so they can't upset the exact counts
        // the tests expect.
        if (domain == "RadioZelmora") recorded_warnings->emplace_back(message);
    }
    return g_log_writer_default(level, fields, count, nullptr);
}

// One object at a time: a second would take over the shared pointer, and its end would stop the
// recording for the first as well.
struct RecordedWarnings {
    RecordedWarnings()
    {
        // A local static is initialised once per process, however many of these objects are made.
        // The comma expression gives the call, which returns nothing, a value to initialise it
        // with.
        static const bool installed = (g_log_set_writer_func(record_then_write, nullptr, nullptr), true);
        (void)installed;
        recorded_warnings = &lines;
    }
    ~RecordedWarnings() { recorded_warnings = nullptr; }
    // The shared pointer holds the address of this object's own list, which a copy would not take
    // over.
    RecordedWarnings(const RecordedWarnings&) = delete;
    RecordedWarnings& operator=(const RecordedWarnings&) = delete;

    // Counts lines, not occurrences: a line that holds the text twice counts once.
    std::size_t containing(const std::string& text) const
    {
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.find(text) != line.npos; }));
    }

    std::vector<std::string> lines;
};

// One hand-off as the first instance's callback saw it.
struct Received {
    std::vector<std::string> arguments;
    std::string working_directory;
    std::string token;
};

// A temporary XDG_RUNTIME_DIR and a fresh identifier per test; the environment is put back after.
class SingleInstance : public testing::Test {
protected:
    static constexpr const char* Variables[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};

    void SetUp() override
    {
        // Variables that were not set are not noted; TearDown clears all of them first, so those
        // end up unset again.
        for (const char* name : Variables)
            if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
        char pattern[] = "/tmp/zelmora-si-XXXXXX";
        // mkdtemp writes the chosen name over the X's, hence the writable array instead of a
        // literal.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // Fixed before any fork, so children launch under the identifier of the test process
        // although their own process ids differ.
        identifier_ = "com.example.si-" + std::to_string(::getpid());
        // The place where the guard is expected to keep its lock and socket while XDG_RUNTIME_DIR
        // is the temporary directory.
        directory_ = runtime_ + "/" + identifier_;
    }
    void TearDown() override
    {
        for (const char* name : Variables) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        // With an error code given, a failed removal is reported there instead of being thrown out
        // of the teardown.
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }

    // The facility as a first instance: every hand-off is recorded and stops the loop.
    std::unique_ptr<shell::Facility> first_instance(TinyApp& app)
    {
        // The token is taken inside the callback, while it still belongs to this hand-off; a later
        // one could bring its own.
        auto facility = shell::make_single_instance([this](shell::App&, std::vector<std::string> args, std::string wd) {
            received_.push_back({std::move(args), std::move(wd), shell::linux_shell::take_pending_activation_token()});
            // Null while a test iterates the context itself; the hand-off is then recorded and
            // there is no loop to quit.
            if (loop_) g_main_loop_quit(loop_);
        });
        auto ok = facility->setup(app);
        // An ASSERT can't be used in a function that returns a value, so a failed setup is noted
        // here and the facility is returned all the same.
        EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
        return facility;
    }

    // Runs the default main loop until `count` hand-offs have arrived or 20 s have passed.
    void run_until_received(std::size_t count)
    {
        loop_ = g_main_loop_new(nullptr, FALSE);
        // Quits the loop when the time is up and removes itself, which is how the code below tells
        // a timeout from a hand-off.
        const guint guard = g_timeout_add_seconds(20, [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        bool timed_out = false;
        // Each hand-off quits the loop, so it is entered again until enough have arrived. With 12
        // expected, the first one ends a run with 1 < 12 and the guard still in place, and the
        // loop goes on. If enough are there already, it isn't entered at all.
        while (received_.size() < count && !timed_out) {
            g_main_loop_run(loop_);
            timed_out = received_.size() < count && !g_main_context_find_source_by_id(nullptr, guard);
        }
        // GLib complains when asked to remove a source that is already gone, as the guard is once
        // it has fired.
        if (g_main_context_find_source_by_id(nullptr, guard)) g_source_remove(guard);
        // Cleared as it is released, so a later hand-off doesn't try to quit a loop that no longer
        // exists.
        g_main_loop_unref(std::exchange(loop_, nullptr));
    }

    // Iterates the default main loop until `done` or `seconds` have passed; whether it was done.
    static bool iterate_until(const std::function<bool()>& done, guint seconds)
    {
        // The timer holds this variable's address, so it must be removed before the function
        // returns unless it has already fired. It also wakes the blocking iteration when nothing
        // else happens.
        bool over = false;
        const guint guard = g_timeout_add_seconds(seconds, [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &over);
        while (!done() && !over) g_main_context_iteration(nullptr, TRUE);
        if (!over) g_source_remove(guard);
        // Asks again instead of returning the flag, so a condition that came true in the same
        // iteration as the timeout still counts.
        return done();
    }

    // A second launch in a child process; `prepare` runs in the child before the facility.
    pid_t launch_second(std::vector<std::string> args, const std::function<void()>& prepare = {},
                        int cleanup_report_fd = -1)
    {
        // The child has a copy of the whole fixture. It has to leave through _exit, since running
        // on into the test framework would remove the parent's directory in TearDown and report
        // the test twice.
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        if (prepare) prepare();
        TinyApp app(identifier_, std::move(args));
        app.cleanup_report_fd = cleanup_report_fd;
        // The callback is empty because the child is meant to hand over, in which case setup ends
        // the process with 0 and doesn't return.
        auto facility = shell::make_single_instance([](shell::App&, std::vector<std::string>, std::string) {});
        (void)facility->setup(app);
        ::_exit(3);  // setup returned: the child took itself for the first instance
    }

    static int exit_status(pid_t pid)
    {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        // A death by signal is mapped the way shells do it: SIGKILL, number 9, gives 137, which no
        // exit code used here equals.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<std::pair<std::string, std::string>> saved_;
    std::string runtime_, identifier_, directory_;
    std::vector<Received> received_;
    // Set only while run_until_received is running.
    GMainLoop* loop_ = nullptr;
};

// Connects like a launch but leaves what is sent to the test, so broken frames can be sent too.
// Gives -1 when nobody listens at the path.
int connect_raw(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts out zeroed and the copy stops one byte short of the end, so the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Bounds a later read_answer to five seconds, so an instance that stays silent fails a test
    // instead of hanging it.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// A send may take just part of the bytes, so the rest is sent again. MSG_NOSIGNAL turns a peer
// that has closed into an error, where SIGPIPE would end the test process.
void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ASSERT_GT(sent, 0);
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// The answer byte, 0 when the instance closed without answering, -1 on an error or a timeout.
int read_answer(int fd)
{
    char byte = 0;
    const auto got = ::recv(fd, &byte, 1, 0);
    return got == 1 ? byte : got == 0 ? 0 : -1;
}

// Without a runtime directory: the user's own cache directory, never a name others could take
// first in /tmp.
TEST_F(SingleInstance, DirectoryIsUnderTheRuntimeDirOrTheUsersCache)
{
    const auto home = runtime_ + "/home", cache = runtime_ + "/cache";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    EXPECT_EQ(shell::posix::instance_directory("com.x"), runtime_ + "/com.x");
    // Unset, empty and relative all count as no runtime directory, and a relative XDG_CACHE_HOME
    // is passed over in the same way for .cache under HOME.
    for (const char* runtime : {(const char*)nullptr, "", "relative/dir"}) {
        SCOPED_TRACE(runtime ? runtime : "unset");
        if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        EXPECT_EQ(shell::posix::instance_directory("com.x"), cache + "/com.x-instance");
        ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
        EXPECT_EQ(shell::posix::instance_directory("com.x"), home + "/.cache/com.x-instance");
    }
    // A missing cache directory is made the way XDG asks, private to the user.
    struct stat info {};
    // The home directory is made only now: the calls above ran without one, and the next check
    // shows that they did not create it on the way.
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::stat((home + "/.cache").c_str(), &info), -1) << "not made without a home";
    ::unsetenv("XDG_CACHE_HOME");
    (void)shell::posix::instance_directory("com.x");
    ASSERT_EQ(::stat((home + "/.cache").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SingleInstance, CreatesAPrivateDirectoryWhateverTheUmask)
{
    // With a mask of 0 nothing is taken off the requested mode, so 0700 has to come from the code
    // under test. The old mask is back before the first assertion, which could leave the test
    // early.
    const auto old_mask = ::umask(0);
    auto fd = open_private_directory(directory_);
    ::umask(old_mask);
    ASSERT_TRUE(fd) << fd.error().message;
    struct stat info {};
    // lstat doesn't follow links, so a symbolic link to a directory would fail the check below.
    ASSERT_EQ(::lstat(directory_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(open_private_directory(directory_)) << "an existing private directory is reused";
}

TEST_F(SingleInstance, RefusesADirectoryOthersCouldReach)
{
    // The link's target is itself a private directory, so the link is the one thing left to object
    // to.
    const std::string real = runtime_ + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* problem;
    };
    // The umask may take bits off the mode given to mkdir but not off the one given to chmod, so
    // the second call makes sure of exactly 0755 or 0720.
    const std::vector<Case> cases{
        {"group_and_world_readable", [](auto& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0755); },
         "is open to other users (mode 0755)"},
        {"group_writable", [](auto& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0720); }, "(mode 0720)"},
        {"symlink_to_private_dir", [&](auto& p) { ::symlink(real.c_str(), p.c_str()); }, "is a symbolic link"},
        {"regular_file", [](auto& p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }, "is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = runtime_ + "/" + c.name;
        c.make(path);
        auto fd = open_private_directory(path);
        ASSERT_FALSE(fd);
        // The message has to name both the path and the reason, as it is what a user gets to see.
        EXPECT_NE(fd.error().message.find(path), std::string::npos) << fd.error().message;
        EXPECT_NE(fd.error().message.find(c.problem), std::string::npos) << fd.error().message;
    }
}

TEST_F(SingleInstance, RefusesADirectoryOfAnotherUser)
{
    // Giving a directory to another user takes root. Root could open it regardless of its mode, so
    // the refusal has to come from a check of the owner.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
    ASSERT_EQ(::mkdir(directory_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(directory_.c_str(), 65534, 65534), 0);
    auto fd = open_private_directory(directory_);
    ASSERT_FALSE(fd);
    EXPECT_NE(fd.error().message.find("belongs to user 65534"), std::string::npos) << fd.error().message;
}

TEST_F(SingleInstance, FallbackDirectoryWorksWithoutRuntimeDir)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", (runtime_ + "/cache").c_str(), 1);
    // Asked after the environment has changed, so this is the path the facility will work out for
    // itself.
    const auto fallback = shell::posix::instance_directory(identifier_);
    TinyApp app(identifier_, {"prog"});
    {
        auto facility = first_instance(app);
        struct stat info {};
        ASSERT_EQ(::lstat((fallback + "/socket").c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Called by hand, so the socket's removal can be seen while the facility still exists.
        facility->cleanup();
        EXPECT_NE(::lstat((fallback + "/socket").c_str(), &info), 0) << "clean-up removes the socket";
    }
}

// One launch: what the child is started with, and what the first instance should get from it.
struct HandoffCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> received_arguments;
    // The child then stands in a directory that no longer exists, so its path can't be read and an
    // empty one is handed over.
    bool remove_working_directory;
    const char* token_variable;  // null: neither variable set
    // Lets the test framework print the case by its name instead of as raw bytes.
    friend void PrintTo(const HandoffCase& c, std::ostream* out) { *out << c.name; }
};

class SecondLaunch : public SingleInstance, public testing::WithParamInterface<HandoffCase> {};

TEST_P(SecondLaunch, HandsWorkingDirectoryArgumentsAndTokenToTheFirstInstance)
{
    const auto& c = GetParam();
    TinyApp app(identifier_, {"first"});
    auto facility = first_instance(app);
    const auto cwd = runtime_ + "/cwd with space";
    ASSERT_EQ(::mkdir(cwd.c_str(), 0700), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);

    // Both variables are cleared first, so one inherited from the desktop session can't pass for
    // the case's own. Exit code 4 marks a child whose preparation failed.
    const pid_t child = launch_second(
        c.arguments,
        [&] {
            ::unsetenv("XDG_ACTIVATION_TOKEN");
            ::unsetenv("DESKTOP_STARTUP_ID");
            if (c.token_variable) ::setenv(c.token_variable, "token-123", 1);
            if (::chdir(cwd.c_str()) != 0) ::_exit(4);
            if (c.remove_working_directory && ::rmdir(cwd.c_str()) != 0) ::_exit(4);
        },
        report[1]);
    ::close(report[1]);
    // The child waits for an answer that this process gives from its main loop. Waiting for the
    // child first would leave each waiting for the other.
    run_until_received(1);
    EXPECT_EQ(exit_status(child), 0);

    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].arguments, c.received_arguments);
    EXPECT_EQ(received_[0].working_directory, c.remove_working_directory ? "" : cwd);
    EXPECT_EQ(received_[0].token, c.token_variable ? "token-123" : "");
    char cleanup_mark = 0;
    // The parent has closed its own writing end, so if the child exits without writing, this read
    // returns 0 instead of blocking.
    EXPECT_EQ(::read(report[0], &cleanup_mark, 1), 1) << "the second launch runs the clean-up before it exits";
    ::close(report[0]);
    // The clean-up belongs to the launch that ends; taking a hand-off must not clean up the first
    // instance.
    EXPECT_EQ(app.cleanups, 0);
}

// Covers an empty last argument, which must not be dropped, and the byte 0xFF, which is not valid
// UTF-8 and arrives as the replacement character U+FFFD, bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Handoff, SecondLaunch,
    testing::Values(HandoffCase{"hidden_with_empty_last_argument",
                                {"/opt/RadioZelmora", "--hidden", ""},
                                {"/opt/RadioZelmora", "--hidden", ""},
                                false,
                                "XDG_ACTIVATION_TOKEN"},
                    HandoffCase{"unreadable_cwd_invalid_argument_startup_id",
                                {"/opt/RadioZelmora", "r\xFFz"},
                                {"/opt/RadioZelmora", "r\xEF\xBF\xBDz"},
                                true,
                                "DESKTOP_STARTUP_ID"},
                    HandoffCase{"no_token", {"RadioZelmora"}, {"RadioZelmora"}, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstance, SimultaneousLaunchesAreHandledOneAfterAnother)
{
    TinyApp app(identifier_, {"first"});
    auto facility = first_instance(app);
    constexpr int Launches = 12;
    std::vector<pid_t> children;
    // All the children start before the main loop runs, so their connections can pile up at the
    // socket while nobody is accepting.
    for (int i = 0; i < Launches; ++i) children.push_back(launch_second({"prog", std::to_string(i)}));
    run_until_received(Launches);
    for (auto pid : children) EXPECT_EQ(exit_status(pid), 0);

    ASSERT_EQ(received_.size(), std::size_t{Launches});
    // The count alone would not notice one launch delivered twice and another lost; 12 different
    // numbers in the set rule that out.
    std::set<std::string> seen;
    for (const auto& r : received_) seen.insert(r.arguments.at(1));
    EXPECT_EQ(seen.size(), std::size_t{Launches});
}

TEST_F(SingleInstance, BrokenMessagesAreRejectedAndTheInstanceCarriesOn)
{
    RecordedWarnings warnings;
    TinyApp app(identifier_, {"first"});
    auto facility = first_instance(app);
    const auto socket = directory_ + "/socket";
    // The s suffix keeps the NUL inside the text, which parts the working directory from the
    // arguments.
    const auto good = shell::posix::frame_handoff(1543, "/w\0prog"s, "");

    // Part of a frame, then nothing: dropped once a sender would have stopped waiting anyway,
    // at the real limit, so this test takes ten seconds.
    const int silent = connect_raw(socket);
    send_all(silent, good.substr(0, 10));
    // Two bytes short of a full frame. Shutting down the sending side lets the instance see the
    // end at once, while the test can still read what comes back.
    const int cut_off = connect_raw(socket);
    send_all(cut_off, good.substr(0, good.size() - 2));
    ::shutdown(cut_off, SHUT_WR);
    // The eight bytes are two little-endian numbers: 0x0607 is the tag 1543, and 0x00100001 is a
    // length of 1048577, one byte over 1 MiB.
    const int oversized = connect_raw(socket);
    // Only the header: the length alone gets it refused, before any payload is read.
    send_all(oversized, "\x07\x06\0\0\x01\0\x10\0"s);
    const int long_token = connect_raw(socket);
    send_all(long_token, shell::posix::frame_handoff(1543, "/w", std::string(5000, 't')));
    // The frame is whole and well formed and only its tag is unknown, so unlike the others it gets
    // an answer.
    const int other_tag = connect_raw(socket);
    send_all(other_tag, shell::posix::frame_handoff(1544, "/w\0prog"s, ""));
    // The instance warns about each of the four as it answers or closes it, within one callback.
    ASSERT_TRUE(iterate_until([&] { return warnings.lines.size() >= 4; }, 20)) << warnings.lines.size();

    // Zero means that the instance closed the connection without answering.
    EXPECT_EQ(read_answer(cut_off), 0);
    EXPECT_EQ(read_answer(other_tag), 1) << "an unknown tag is answered and changes nothing";
    EXPECT_EQ(read_answer(oversized), 0);
    EXPECT_EQ(read_answer(long_token), 0);
    EXPECT_TRUE(received_.empty());
    // Each refusal leaves one warning that says why.
    EXPECT_EQ(warnings.lines.size(), 4u);
    EXPECT_EQ(warnings.containing("receiving a second launch's hand-off: "), 4u);
    EXPECT_EQ(warnings.containing("cut off after"), 1u);
    // Two of the four: the oversized payload and the 5000-byte token.
    EXPECT_EQ(warnings.containing("over its size cap"), 2u);
    EXPECT_EQ(warnings.containing("unknown tag 1544"), 1u);

    const int bar_form = connect_raw(socket);
    // Tag 1542 carries directory and arguments parted by bars instead of NULs. What follows the
    // first NUL is dropped, so "junk" must not turn up in the last argument.
    send_all(bar_form, shell::posix::frame_handoff(1542, "/w|prog|--hidden\0junk"s, "tok"));
    run_until_received(1);
    EXPECT_EQ(read_answer(bar_form), 1);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].working_directory, "/w");
    EXPECT_EQ(received_[0].arguments, (std::vector<std::string>{"prog", "--hidden"}));
    EXPECT_EQ(received_[0].token, "tok");
    EXPECT_EQ(warnings.lines.size(), 4u) << "a good hand-off leaves no warning";

    // The silent connection has been open since the start of the test; its warning is the fifth
    // and comes when its 10 s are over.
    ASSERT_TRUE(iterate_until([&] { return warnings.lines.size() == 5; }, 30));
    EXPECT_EQ(warnings.containing("no complete hand-off within 10 s, only 10 bytes; closed unanswered"), 1u)
        << warnings.lines.back();
    EXPECT_EQ(read_answer(silent), 0);
    for (int fd : {silent, cut_off, oversized, long_token, other_tag, bar_form}) ::close(fd);
}

// A guard that cannot be set up makes this launch the first instance all the same, and one warning
// names the cause and the OS error. Without a lock it runs unguarded, so a later launch runs too;
// without its socket it runs on unreachable.
TEST_F(SingleInstance, FirstInstanceThatCannotGuardOrListenRunsOnAndSaysWhy)
{
    const std::string elsewhere = runtime_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    constexpr auto Guarding = "guarding the single instance: ", Listening = "listening for second launches: ";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* operation;
        std::string reason;
        // When set, the warning must also carry this number, in the form "(OS error 2: " for
        // ENOENT.
        int os_error;  // 0: none to report
    };
    const std::vector<Case> cases{
        {"directory_open_to_others", [&] { ::mkdir(directory_.c_str(), 0700), ::chmod(directory_.c_str(), 0777); },
         Guarding, directory_ + ": it is open to other users (mode 0777)", 0},
        {"directory_is_a_planted_symlink", [&] { ::symlink(elsewhere.c_str(), directory_.c_str()); }, Guarding,
         directory_ + ": it is a symbolic link", 0},
        {"directory_cannot_be_made",
         [&] { ::setenv("XDG_RUNTIME_DIR", (runtime_ + "/missing/parent").c_str(), 1); }, Guarding,
         "cannot create single-instance directory " + runtime_ + "/missing/parent/", ENOENT},
        {"socket_path_too_long",
         [&] {
             // The temporary directory's name has 22 characters, so a slash and 100 more make 123,
             // already past the 108 bytes Linux allows for a socket path.
             const auto deep = runtime_ + "/" + std::string(100, 'd');
             ::mkdir(deep.c_str(), 0700);
             ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
         },
         Listening, "the socket path is too long", 0},
        {"socket_name_taken_by_a_directory",
         [&] {
             ASSERT_TRUE(open_private_directory(directory_));
             // Linux refuses to unlink a directory with EISDIR, so the name can't be cleared for
             // the socket.
             ASSERT_EQ(::mkdir((directory_ + "/socket").c_str(), 0700), 0);
         },
         Listening, "cannot remove the old socket", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedWarnings warnings;
        c.prepare();
        TinyApp app(identifier_, {"first"});
        auto facility = shell::make_single_instance({});
        // Setup reports success although the guard or the listener failed: the failure is told by
        // the warning alone.
        EXPECT_TRUE(facility->setup(app));
        ASSERT_EQ(warnings.lines.size(), 1u);
        const auto& line = warnings.lines[0];
        // Finding the text at position 0, with the search limited to that position, means that the
        // line begins with it.
        EXPECT_EQ(line.rfind(c.operation, 0), 0u) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        if (c.os_error) {
            EXPECT_NE(line.find("(OS error " + std::to_string(c.os_error) + ": "), std::string::npos) << line;
        }
        // Compared as text; comparing the two pointers would depend on where the literals are
        // stored.
        if (std::string_view(c.operation) == Guarding) {
            EXPECT_NE(line.find("this instance runs unguarded"), std::string::npos) << line;
            // The child inherits the prepared environment and directory, meets the same obstacle
            // and so gets no guard either.
            EXPECT_EQ(exit_status(launch_second({"prog"})), 3) << "a later launch finds no guard and runs as well";
        }
        // Every case starts from a clean slate: the environment goes back and the directory is
        // removed. Where that is a symbolic link, the link goes and its target stays.
        facility->cleanup();
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
}

TEST_F(SingleInstance, NextLaunchAfterAKilledInstanceBecomesTheFirst)
{
    // Carries one byte from the child once its setup has returned, so the kill below hits an
    // instance that already holds its lock and its socket.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        TinyApp app(identifier_, {"first"});
        auto facility = shell::make_single_instance([](shell::App&, std::vector<std::string>, std::string) {});
        if (!facility->setup(app)) ::_exit(5);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(6);
    }
    ::close(ready[1]);
    char mark = 0;
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ::close(ready[0]);
    const auto socket = directory_ + "/socket";
    ASSERT_TRUE(fs::exists(socket));

    ::kill(first, SIGKILL);
    // Also reaps the child, so the process is gone before its lock is tested.
    EXPECT_EQ(exit_status(first), 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(socket)) << "a killed instance leaves its socket file behind";
    // Checked with a lock of our own first: were it still held, setup would end this process.
    {
        // A lock taken through a separate open conflicts even within one process, so the probe has
        // to be closed again before the facility tries for the lock.
        const int probe = ::open((directory_ + "/lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        ASSERT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the kernel releases a dead holder's lock";
        ::close(probe);
    }

    TinyApp app(identifier_, {"next"});
    auto facility = first_instance(app);
    // Shows that the new instance is reachable as well, which takes a fresh socket in place of the
    // file left behind.
    const pid_t second = launch_second({"prog", "again"});
    run_until_received(1);
    EXPECT_EQ(exit_status(second), 0);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].arguments, (std::vector<std::string>{"prog", "again"}));
}

TEST_F(SingleInstance, SecondLaunchGivesUpWhenTheFirstNeverListens)
{
    // Hold the lock the way a first instance does, but never bind the socket.
    ASSERT_TRUE(open_private_directory(directory_));
    const int lock = ::open((directory_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // The launch finds the lock taken and nobody to talk to. Code 0 shows that it ended in setup
    // without taking itself for the first instance, which would give 3.
    const pid_t second = launch_second({"prog"});
    EXPECT_EQ(exit_status(second), 0);
    ::close(lock);
}

// A first instance made by hand, so that a test decides when it takes a launch and when it leaves.
class HandMadeInstance {
public:
    explicit HandMadeInstance(const std::string& directory) : socket_path_(directory + "/socket")
    {
        EXPECT_TRUE(open_private_directory(directory));
        // The lock comes before the socket, so whoever binds the name already holds the right to
        // it.
        lock_ = ::open((directory + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = shell::posix::socket_address(socket_path_);
        ::unlink(socket_path_.c_str());  // left by a launch that took over before
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
        // From here on a launch can connect and send its frame before anyone accepts it.
        EXPECT_EQ(::listen(listener_, 8), 0);
    }
    ~HandMadeInstance() { leave(true); }

    // A launch's connection once its whole frame has arrived, so that it now waits for its answer;
    // -1 when none comes within 20 s.
    int take_launch()
    {
        // Waits here for up to 20,000 ms, because accept alone would block without limit if no
        // launch came.
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 20000) != 1) return -1;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        timeval patience{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::string received;
        shell::posix::ParsedFrame frame{};
        char chunk[4096];
        // A stream may deliver the frame in pieces, so what has arrived is parsed again after each
        // one. The contents don't matter here, just whether the frame is complete.
        while (shell::posix::parse_frame(received, frame) == shell::posix::FrameState::Incomplete) {
            const auto got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            received.append(chunk, static_cast<std::size_t>(got));
        }
        return fd;
    }

    // With a timeout of 0 this asks without waiting and leaves the connection in the queue.
    bool launch_pending() const
    {
        pollfd entry{listener_, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }

    // In a forked launch: its copies of the lock and the listener would keep the instance alive.
    void drop_copies()
    {
        ::close(lock_);
        ::close(listener_);
    }

    // Quits (the socket file removed first, as the facility does) or dies (the file stays behind).
    void leave(bool quit)
    {
        // Each descriptor becomes -1 as it is closed, so when the destructor calls this again
        // after a test has done so, nothing is closed twice.
        if (listener_ >= 0) ::close(std::exchange(listener_, -1));
        // The lock is still held here, so the file can't yet belong to a successor. After a death
        // the lock is already -1 when the destructor asks to quit, which keeps it from removing
        // the socket of a launch that took over.
        if (quit && lock_ >= 0) ::unlink(socket_path_.c_str());
        if (lock_ >= 0) ::close(std::exchange(lock_, -1));
    }

private:
    std::string socket_path_;
    int lock_ = -1, listener_ = -1;
};

// A launch through the launcher's claim in a child process: exit code 3 when it became the first
// instance, holding the lock and listening; 0 when it handed over and ended.
pid_t launch_through_claim(HandMadeInstance& first, const std::string& identifier, std::vector<std::string> arguments,
                           shell::IfInstanceLeaves if_it_leaves)
{
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // A lock taken with flock is shared by the copies that fork makes, so it would stay held after
    // the parent had closed its own.
    first.drop_copies();
    auto claim = shell::claim_single_instance_or_hand_off(identifier, arguments, if_it_leaves);
    ::_exit(claim && claim->lock && claim->listener ? 3 : 5);
}

TEST_F(SingleInstance, LaunchWaitingOnAnInstanceThatLeavesTakesItsPlaceUnlessAskedNotTo)
{
    using shell::IfInstanceLeaves;
    struct Case {
        const char* name;
        IfInstanceLeaves if_it_leaves;
        bool quits;  // or dies, leaving its socket file behind
        int exit_code;
    };
    // Both ways of leaving have to end in a takeover: after a quit the socket file is gone, after
    // a death the old one is in the way.
    for (const auto& c : {Case{"instance_quits", IfInstanceLeaves::TakeOver, true, 3},
                          Case{"instance_dies", IfInstanceLeaves::TakeOver, false, 3},
                          Case{"quit_request_ends_too", IfInstanceLeaves::EndToo, true, 0}}) {
        SCOPED_TRACE(c.name);
        HandMadeInstance first(directory_);
        const pid_t launch = launch_through_claim(first, identifier_, {"prog"}, c.if_it_leaves);
        const int connection = first.take_launch();
        // A launch that has been taken is past its first look at the lock and waits for an answer,
        // which is the state this test is about.
        ASSERT_GE(connection, 0);
        ::close(connection);  // unanswered
        first.leave(c.quits);
        EXPECT_EQ(exit_status(launch), c.exit_code);
    }
}

TEST_F(SingleInstance, LaunchCutOffByAnInstanceThatStaysGivesUpAfterItsRounds)
{
    HandMadeInstance first(directory_);
    const pid_t launch = launch_through_claim(first, identifier_, {"prog"}, shell::IfInstanceLeaves::TakeOver);
    // Each connection is closed unanswered while the lock stays held, so the launch has to come
    // back once for every round.
    for (int round = 1; round <= shell::TakeOverRounds; ++round) {
        const int connection = first.take_launch();
        ASSERT_GE(connection, 0) << "round " << round;
        ::close(connection);
    }
    EXPECT_EQ(exit_status(launch), 0) << "it ends, and never takes a held lock for its own";
    // The launch has ended by now, so a connection still waiting would mean one round too many.
    EXPECT_FALSE(first.launch_pending());
}

// Out of descriptors, accept fails and the pending connection keeps the listener readable: the
// instance must stop watching it for a while instead of spinning, and take the launch once it can.
TEST_F(SingleInstance, OutOfDescriptorsTheListenerBacksOffAndRecovers)
{
    // Three signals between the processes: the instance is set up and out of descriptors, the
    // launch is waiting, and the number of wake-ups counted.
    int ready[2], go[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        TinyApp app(identifier_, {"first"});
        bool received = false;
        auto facility = shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string) {
            received = true;
        });
        if (!facility->setup(app)) ::_exit(5);
        // A small table, filled up: every accept now fails with EMFILE.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // A small table fills quickly, and the soft limit may not be raised above the hard one.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(6);
        std::vector<int> filling;
        // Copies any open descriptor until the system has no more to give; dup then fails and ends
        // the loop.
        for (int fd; (fd = ::dup(ready[1])) >= 0;) filling.push_back(fd);
        (void)!::write(ready[1], "r", 1);
        char mark = 0;
        // Blocks until the parent has connected and sent its frame, so the count below covers a
        // listener that is readable all along.
        if (::read(go[0], &mark, 1) != 1) ::_exit(7);
        // The launch waits in the backlog now. Count the loop's wake-ups over one second of it.
        int wakeups = 0;
        bool over = false;
        g_timeout_add_seconds(1, [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &over);
        // Each iteration blocks until something is ready. A listener still being watched would
        // make it return at once, over and over, and drive the count up.
        while (!over) {
            g_main_context_iteration(nullptr, TRUE);
            ++wakeups;
        }
        // With descriptors free again accept can succeed, once the instance returns to watching
        // its listener.
        for (int fd : filling) ::close(fd);
        const bool taken = iterate_until([&] { return received; }, 20);
        (void)!::write(report[1], &wakeups, sizeof wakeups);
        ::_exit(taken ? 0 : 8);
    }
    // Without its own copies of the child's ends the parent sees the end of a pipe if the child
    // dies early, instead of waiting for a byte that won't come.
    for (int fd : {ready[1], go[0], report[1]}) ::close(fd);
    char mark = 0;
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    // The kernel completes the connection from the backlog, so this succeeds although the instance
    // can't accept yet.
    const int launch = connect_raw(directory_ + "/socket");
    ASSERT_GE(launch, 0);
    // Replaces the five seconds set by connect_raw: the answer comes only after the counted
    // second, the back-off and the recovery, for which the child allows 20 s.
    timeval patience{30, 0};
    ::setsockopt(launch, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    send_all(launch, shell::posix::frame_handoff(1543, "/w\0prog"s, ""));
    // Sent after the frame, so the counting doesn't begin before the launch is waiting.
    ASSERT_EQ(::write(go[1], "g", 1), 1);

    EXPECT_EQ(read_answer(launch), 1) << "the launch is taken once descriptors are free again";
    int wakeups = -1;
    EXPECT_EQ(::read(report[0], &wakeups, sizeof wakeups), ssize_t(sizeof wakeups));
    // The codes 5 to 8 tell which step failed in the child; 8 means that the launch was not taken
    // in time.
    EXPECT_EQ(exit_status(first), 0);
    // Backing off, a handful per second; spinning on the readable listener, many thousands.
    EXPECT_LT(wakeups, 100);
    for (int fd : {launch, ready[0], go[1], report[0]}) ::close(fd);
}

}  // namespace
