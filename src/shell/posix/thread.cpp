#include "shell/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace shell {
namespace {

constexpr std::size_t ThreadNameLimit = 15;  // the kernel's limit, without the terminating NUL

struct Job {
    std::string name;
    const std::function<void()>* work;
};

void* run(void* data)
{
    auto* job = static_cast<Job*>(data);
    pthread_setname_np(pthread_self(), job->name.c_str());
    (*job->work)();
    return nullptr;
}

}  // namespace

Status run_on_own_thread(std::string_view name, std::size_t stack_reservation, const std::function<void()>& job)
{
    Job state{std::string(name.substr(0, ThreadNameLimit)), &job};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_reservation);
    pthread_t thread;
    const int code = pthread_create(&thread, &attributes, run, &state);
    pthread_attr_destroy(&attributes);
    if (code != 0) return fail(std::strerror(code), code);
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace shell
