// The single-instance facility in this process: its hand-off window as later launches find it from
// the claim on, what it makes of each WM_COPYDATA before and after the application is ready, and
// what its clean-up lets go of.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/facilities.hpp"
#include "shell/handoff_payload.hpp"
#include "shell/instance_claim.hpp"
#include "shell/windows/encodings/object_names.hpp"
#include "shell/windows/wide_text.hpp"
#include "shell/windows/win32.hpp"
#include "shell/windows/win_handle.hpp"
#include "../unit/fake_shell.hpp"

using namespace std::string_literals;
using shell::windows::UniqueHandle;
using shell::windows::widen;

namespace {

constexpr std::string_view TestIdentifier = "com.radiozelmora.desktop.handoff-test";

// The recording fake application, with this test's own identifier.
struct TestApp : fake::App {
    TestApp()
    {
        identity.identifier = TestIdentifier;
        ctx.identity = &identity;
        args = {"C:\\RadioZelmora.exe"};
    }
    context::AppIdentity identity;
};

struct Received {
    shell::App* app;
    std::string working_directory;
    std::vector<std::string> arguments;
};

HWND find_handoff_window()
{
    const auto names = shell::windows::single_instance_names(TestIdentifier);
    return ::FindWindowW(widen(names.window_class).c_str(), widen(names.window_title).c_str());
}

// Waits on the mutex from another thread: ownership belongs to a thread, so this one would
// always get it. True when it was free (and is released again).
bool mutex_is_free(HANDLE mutex)
{
    bool free = false;
    std::thread([&] {
        const DWORD outcome = ::WaitForSingleObject(mutex, 0);
        free = outcome == WAIT_OBJECT_0 || outcome == WAIT_ABANDONED;
        if (free) ::ReleaseMutex(mutex);
    }).join();
    return free;
}

UniqueHandle open_test_mutex()
{
    const auto names = shell::windows::single_instance_names(TestIdentifier);
    return UniqueHandle(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, widen(names.mutex).c_str()));
}

// What the program logs while `work` runs: warnings go to standard error.
std::string logged_during(const std::function<void()>& work)
{
    wchar_t folder[MAX_PATH];
    ::GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"zelmora-handoff-log.txt";
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_NE(file.get(), INVALID_HANDLE_VALUE);
    const HANDLE before = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, file.get());
    work();
    ::SetStdHandle(STD_ERROR_HANDLE, before);
    file.reset();
    std::ifstream in{std::filesystem::path(path)};
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    ::DeleteFileW(path.c_str());
    return text;
}

class HandoffWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A mutex left over would make the facility hand off and end this process with code 0.
        ASSERT_FALSE(open_test_mutex());
        facility = shell::make_single_instance(
            [this](shell::App& app, std::vector<std::string> arguments, std::string working_directory) {
                if (throw_from_handler) throw std::runtime_error("the handler failed");
                received.push_back({&app, std::move(working_directory), std::move(arguments)});
            });
        ASSERT_TRUE(facility->setup(app));
        window = find_handoff_window();
        ASSERT_NE(window, nullptr);
    }

    LRESULT send(ULONG_PTR tag, const void* bytes, std::size_t size)
    {
        COPYDATASTRUCT data{tag, static_cast<DWORD>(size), const_cast<void*>(bytes)};
        return ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }

    TestApp app;
    std::unique_ptr<shell::Facility> facility;
    HWND window = nullptr;
    std::vector<Received> received;
    bool throw_from_handler = false;
};

TEST_F(HandoffWindow, HasTheStylesThatKeepItFindableAndOutOfTheWay)
{
    // The system may add bits of its own (WS_CLIPSIBLINGS, for one), so only ours are checked.
    const auto extended = static_cast<std::uint32_t>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_EQ(extended & 0x080800A0u, 0x080800A0u) << std::hex << extended;
    const auto style = static_cast<std::uint32_t>(::GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(style & 0x90000000u, 0x90000000u) << std::hex << style;
    // The style is replaced, not added to: no caption from the overlapped style it was created with.
    EXPECT_EQ(style & WS_CAPTION, 0u) << std::hex << style;
}

// The decoding itself is the codec's (its own unit test); here only that the window hands it the
// message's tag and bytes, and that a null lpData is read as no bytes, whatever size it claims.
TEST_F(HandoffWindow, HandsTheDecodedMessageToTheHandler)
{
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: a null lpData with 3 bytes claimed
        std::string working_directory;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"directory and arguments",
         "C:\\Music\0C:\\RadioZelmora.exe\0--hidden"s,
         "C:\\Music",
         {"C:\\RadioZelmora.exe", "--hidden"}},
        {"null data is empty text", std::nullopt, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        const LRESULT answer = c.bytes ? send(shell::HandoffTag, c.bytes->data(), c.bytes->size())
                                       : send(shell::HandoffTag, nullptr, 3);
        EXPECT_EQ(answer, 1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].app, &app);
        EXPECT_EQ(received[0].working_directory, c.working_directory);
        EXPECT_EQ(received[0].arguments, c.arguments);
    }
}

TEST_F(HandoffWindow, AnswersButIgnoresUnknownTags)
{
    const auto bytes = "C:\\Music\0a.exe"s;
    // The second is 1543 with a high bit set: it must not be cut down to the known tag.
    for (const ULONG_PTR tag : {ULONG_PTR{7}, (ULONG_PTR{1} << 32) | shell::HandoffTag}) {
        EXPECT_EQ(send(tag, bytes.data(), bytes.size()), 1) << tag;
    }
    EXPECT_TRUE(received.empty());
}

TEST_F(HandoffWindow, AHandlerThatThrowsLeavesTheWindowAnswering)
{
    const auto bytes = "C:\\Music\0a.exe"s;
    throw_from_handler = true;
    EXPECT_EQ(send(shell::HandoffTag, bytes.data(), bytes.size()), 1);
    throw_from_handler = false;
    EXPECT_EQ(send(shell::HandoffTag, bytes.data(), bytes.size()), 1);
    EXPECT_EQ(received.size(), 1u);
}

// The launcher's claim makes the window, before the GUI exists: launches during a slow start are
// answered at once and kept, and reach the handler in their order once the application is set up.
TEST(SingleInstanceClaim, AnswersFromTheClaimOnAndKeepsHandoffsUntilTheApplicationIsSetUp)
{
    TestApp app;
    ASSERT_FALSE(open_test_mutex());  // else the claim would end this process with code 0
    shell::InstanceClaimPtr claim;
    // Nothing to log: style and message filter set, including the filter that lets launches without
    // administrator rights reach an instance that has them.
    EXPECT_EQ(logged_during([&] { claim = shell::claim_single_instance_or_hand_off(TestIdentifier, app.arguments()); }),
              "");
    ASSERT_TRUE(claim);
    const HWND window = find_handoff_window();
    ASSERT_NE(window, nullptr) << "the claim alone must make the instance reachable";

    const auto send = [window](const std::string& bytes) {
        COPYDATASTRUCT data{shell::HandoffTag, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
        return ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    };
    EXPECT_EQ(send("C:\\one\0a.exe"s), 1);
    EXPECT_EQ(send("C:\\two\0a.exe\0--hidden"s), 1);

    std::vector<std::string> directories;
    shell::adopt_single_instance_claim(std::move(claim));
    auto facility = shell::make_single_instance(
        [&](shell::App&, std::vector<std::string>, std::string directory) { directories.push_back(directory); });
    EXPECT_TRUE(directories.empty()) << "no handler before the application is set up";
    ASSERT_TRUE(facility->setup(app));
    EXPECT_EQ(directories, (std::vector<std::string>{"C:\\one", "C:\\two"}));
    EXPECT_EQ(send("C:\\three\0a.exe"s), 1);
    EXPECT_EQ(directories, (std::vector<std::string>{"C:\\one", "C:\\two", "C:\\three"}));
    EXPECT_EQ(send("C:\\four"s), 1);
    EXPECT_EQ(directories.back(), "C:\\four");
    facility->cleanup();
}

// Whether the launcher claimed before the GUI or the facility claimed itself, the facility holds
// the mutex until clean-up, and clean-up lets go of both the mutex and the window.
TEST(SingleInstanceFacility, HoldsTheMutexAndTheWindowUntilCleanUp)
{
    for (const bool adopted : {true, false}) {
        SCOPED_TRACE(adopted ? "claimed by the launcher" : "claimed by the facility");
        TestApp app;
        ASSERT_FALSE(open_test_mutex());  // else the claim would end this process with code 0
        if (adopted) {
            auto claim = shell::claim_single_instance_or_hand_off(TestIdentifier, app.arguments());
            ASSERT_TRUE(claim);
            shell::adopt_single_instance_claim(std::move(claim));
        }
        int calls = 0;
        auto facility =
            shell::make_single_instance([&](shell::App&, std::vector<std::string>, std::string) { ++calls; });
        ASSERT_TRUE(facility->setup(app));
        const HWND window = find_handoff_window();
        ASSERT_NE(window, nullptr);
        // A second handle of our own, to watch the mutex through.
        const auto mutex = open_test_mutex();
        ASSERT_TRUE(mutex);
        EXPECT_FALSE(mutex_is_free(mutex.get()));

        facility->cleanup();
        EXPECT_TRUE(mutex_is_free(mutex.get()));
        EXPECT_FALSE(::IsWindow(window));
        EXPECT_EQ(find_handoff_window(), nullptr);
        EXPECT_EQ(calls, 0);
    }
    // With our handle gone too, the mutex no longer exists: the next launch is a first instance.
    const auto names = shell::windows::single_instance_names(TestIdentifier);
    ::SetLastError(ERROR_SUCCESS);
    UniqueHandle fresh(::CreateMutexW(nullptr, FALSE, widen(names.mutex).c_str()));
    EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

}  // namespace
